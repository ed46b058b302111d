// The package database: its files read a line at a time into a tree of
// paths, each path's holdings (package, digest, marks) stored together,
// ordered by path, for OwnersOf to find with one probe a name.
#include "inputs/package_db.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "basics/text.h"

namespace {

// The longest line read whole; a longer one is skipped (a path is at most
// 4096 bytes on Linux, and no field of a status stanza comes near this).
constexpr std::size_t kLongestLine = 65536;
// The most Conffiles lines one stanza's are taken from.
constexpr std::size_t kMostConffiles = 65536;

// A file's lines, each ended by a LF (the last may lack it), read in
// pieces of 64 KiB so that a file of any size takes bounded memory.
class LineReader {
 public:
  explicit LineReader(BinaryFile& file) : file_(file), chunk_(64 * 1024) {}

  // The next line without its LF; false at the end of the file. A line
  // longer than kLongestLine comes cut to that length, with `too_long` set.
  bool Next(std::string_view& line, bool& too_long) {
    too_long = false;
    joined_.clear();
    bool joining = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) {
        if (!joining) return false;
        break;  // the last line, without its LF
      }
      const char* start = chunk_.data() + pos_;
      const void* lf = std::memchr(start, '\n', end_ - pos_);
      std::size_t length = lf != nullptr
                               ? static_cast<std::size_t>(static_cast<const char*>(lf) - start)
                               : end_ - pos_;
      pos_ += length;
      if (!joining && lf != nullptr) {
        ++pos_;
        ++number_;
        line = std::string_view(start, length);
        return true;
      }
      std::size_t room = kLongestLine - joined_.size();
      if (length > room) too_long = true;
      joined_.append(start, std::min(length, room));
      joining = true;
      if (lf != nullptr) {
        ++pos_;
        break;
      }
    }
    ++number_;
    line = joined_;
    return true;
  }

  // The number of the line Next gave last, the first being 1.
  std::size_t Number() const { return number_; }

 private:
  bool Fill() {
    std::size_t got = file_.ReadAt(offset_, chunk_.data(), chunk_.size());
    offset_ += static_cast<int64_t>(got);
    pos_ = 0;
    end_ = got;
    return got > 0;
  }

  BinaryFile& file_;
  std::vector<char> chunk_;
  std::string joined_;  // a line that crosses the end of a piece
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  int64_t offset_ = 0;
  std::size_t number_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The first word of `text` (blanks before it skipped), taken off it.
std::string_view TakeWord(std::string_view& text) {
  text = Trimmed(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// The last word of `text`, taken off it.
std::string_view TakeLastWord(std::string_view& text) {
  text = Trimmed(text);
  std::size_t start = text.size();
  while (start > 0 && !IsBlank(text[start - 1])) --start;
  std::string_view word = text.substr(start);
  text = Trimmed(text.substr(0, start));
  return word;
}

bool SameField(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 32 hexadecimal digits of an MD5 digest; false when `text` is not one.
bool ParseMd5(std::string_view text, uint8_t (&md5)[kMd5Size]) {
  if (text.size() != 2 * kMd5Size) return false;
  for (std::size_t k = 0; k < kMd5Size; ++k) {
    int high = HexValue(text[2 * k]), low = HexValue(text[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    md5[k] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// A package's name or architecture as dpkg allows them, and never a name
// that could lead its info files out of their folder.
bool IsPackageWord(std::string_view word) {
  if (word.empty() || word == "." || word == "..") return false;
  for (char c : word) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return true;
}

// The states of the Status field, and whether a package in one owns the
// paths of its list.
bool KnownState(std::string_view state, bool& owns) {
  static const char* const kStates[] = {"config-files",    "half-installed",   "unpacked",
                                        "half-configured", "triggers-awaited", "triggers-pending",
                                        "installed"};
  owns = state != "not-installed";
  if (!owns) return true;
  for (const char* known : kStates) {
    if (state == known) return true;
  }
  return false;
}

// An md5sums line: the digest, one blank, a blank or a '*' (md5sum's
// marks of text and binary), the path.
bool ParseMd5Line(std::string_view line, uint8_t (&md5)[kMd5Size], std::string_view& named) {
  if (line.size() < 2 * kMd5Size + 2 || line[2 * kMd5Size] != ' ' ||
      !ParseMd5(line.substr(0, 2 * kMd5Size), md5)) {
    return false;
  }
  named = line.substr(2 * kMd5Size + 1);
  if (named.front() == ' ' || named.front() == '*') named.remove_prefix(1);
  return !named.empty();
}

// One package's stanza of the status file, as far as it matters here.
struct Stanza {
  std::size_t line = 0;  // its first
  bool any = false;      // a field was read
  std::string package, architecture, multi_arch, version, config_version, status;
  std::vector<std::string> conffiles;  // the Conffiles field's lines
  bool in_conffiles = false;           // the last field read is Conffiles
};

// True if `path` is `folder` or a path below it.
bool IsBelow(std::string_view path, std::string_view folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// A link's target in the root's own terms, from the top folder it lies
// in: absolute, normalised ("/usr/bin"); an absolute target is taken within
// the root, and ".." stops at its top.
std::string TargetPath(std::string_view target) {
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at <= target.size()) {
    std::size_t end = target.find('/', at);
    if (end == std::string_view::npos) end = target.size();
    std::string_view name = target.substr(at, end - at);
    at = end + 1;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
  }
  std::string path;
  for (std::string_view name : names) {
    path += '/';
    path.append(name);
  }
  return path.empty() ? "/" : path;
}

}  // namespace

// ---- Loading ----

class PackageDatabase::Loader {
 public:
  Loader(PackageDatabase& db, Host& host, const std::string& root)
      : db_(db), host_(host), cursor_(db.paths_) {
    root_ = root;
    while (!root_.empty() && (root_.back() == '/' || root_.back() == '\\')) root_.pop_back();
    dpkg_ = root_ + "/var/lib/dpkg";
  }

  bool Run(std::string& why) {
    why.clear();
    std::unique_ptr<BinaryFile> status = host_.OpenBinary(dpkg_ + "/status");
    if (status == nullptr) {
      why = "no package database: cannot open " + dpkg_ + "/status";
      return false;
    }
    ListInfo();
    ReadStatus(*status);
    ReadDiversions();
    NameThePackages();
    SortHoldings();
    FindAliases();
    db_.paths_.Trim();
    db_.text_.shrink_to_fit();
    db_.packages_.shrink_to_fit();
    db_.skipped_ = skipped_;
    why = first_problem_;
    return true;
  }

 private:
  // ---- Problems ----

  void Note(const std::string& file, std::size_t line, const char* what) {
    ++skipped_;
    if (!first_problem_.empty()) return;
    first_problem_ = file;
    if (line > 0) first_problem_ += " line " + std::to_string(line);
    first_problem_ += ": ";
    first_problem_ += what;
  }

  // The next line of `lines`; a line too long is noted and skipped.
  bool NextLine(LineReader& lines, const std::string& file, std::string_view& line) {
    bool too_long = false;
    while (lines.Next(line, too_long)) {
      if (!too_long) return true;
      Note(file, lines.Number(), "line too long");
    }
    return false;
  }

  // ---- The info folder ----

  void ListInfo() {
    info_ = OpenFolderAt(host_, dpkg_ + "/info");
    if (info_ == nullptr) return;
    for (std::size_t i = 0; i < info_->Count(); ++i) info_names_.push_back(info_->Entry(i).name);
    std::sort(info_names_.begin(), info_names_.end());
  }

  // True if the info folder holds `name`, or could not be listed (then
  // opening the file tells).
  bool InInfo(const std::string& name) const {
    return info_ == nullptr ||
           std::binary_search(info_names_.begin(), info_names_.end(), std::string_view(name));
  }

  // ---- The status file ----

  void ReadStatus(BinaryFile& file) {
    const std::string shown = dpkg_ + "/status";
    LineReader lines(file);
    Stanza stanza;
    std::string_view line;
    while (NextLine(lines, shown, line)) {
      if (Trimmed(line).empty()) {
        if (stanza.any) TakeStanza(stanza);
        stanza = Stanza();
      } else if (IsBlank(line.front())) {
        TakeContinuation(stanza, line, shown, lines.Number());
      } else {
        TakeField(stanza, line, shown, lines.Number());
      }
    }
    if (stanza.any) TakeStanza(stanza);
  }

  void TakeContinuation(Stanza& stanza, std::string_view line, const std::string& shown,
                        std::size_t number) {
    if (!stanza.any) {
      Note(shown, number, "a continuation line without a field");
    } else if (!stanza.in_conffiles) {
      return;  // a line of a field not read here (a description's)
    } else if (stanza.conffiles.size() < kMostConffiles) {
      stanza.conffiles.emplace_back(line);
    } else {
      Note(shown, number, "too many configuration files");
    }
  }

  void TakeField(Stanza& stanza, std::string_view line, const std::string& shown,
                 std::size_t number) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      Note(shown, number, "not a field");
      return;
    }
    if (!stanza.any) stanza.line = number;
    stanza.any = true;
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trimmed(line.substr(colon + 1));
    stanza.in_conffiles = SameField(name, "Conffiles");
    if (stanza.in_conffiles) {
      if (!value.empty()) stanza.conffiles.emplace_back(value);
      return;
    }
    struct Wanted {
      const char* name;
      std::string Stanza::*field;
    };
    static const Wanted kWanted[] = {
        {"Package", &Stanza::package},       {"Architecture", &Stanza::architecture},
        {"Multi-Arch", &Stanza::multi_arch}, {"Version", &Stanza::version},
        {"Status", &Stanza::status},         {"Config-Version", &Stanza::config_version},
    };
    for (const Wanted& wanted : kWanted) {
      if (SameField(name, wanted.name)) stanza.*wanted.field = value;
    }
  }

  // Takes a stanza's package when it owns files, and reads its files.
  void TakeStanza(Stanza& stanza) {
    const std::string shown = dpkg_ + "/status";
    std::string_view words = stanza.status;
    TakeWord(words);
    TakeWord(words);
    std::string_view state = TakeWord(words);
    bool owns = false;
    if (!IsPackageWord(stanza.package)) {
      Note(shown, stanza.line, "a stanza without a valid Package field");
    } else if (!stanza.architecture.empty() && !IsPackageWord(stanza.architecture)) {
      Note(shown, stanza.line, "a stanza without a valid Architecture field");
    } else if (!Trimmed(words).empty() || !KnownState(state, owns)) {
      Note(shown, stanza.line, "a stanza without a valid Status field");
    } else if (owns && !FirstInstance(stanza)) {
      Note(shown, stanza.line, "a second stanza for the same package");
    } else if (owns && db_.packages_.size() > kPackageBits) {
      Note(shown, stanza.line, "too many packages");
    } else if (owns) {
      ReadPackage(stanza);
    }
  }

  // True if no package taken has the stanza's name, or all that have it
  // are of Multi-Arch "same", as the stanza's is, and of other
  // architectures: dpkg installs no other set of a package's instances.
  // Noted as taken.
  bool FirstInstance(const Stanza& stanza) {
    bool same = stanza.multi_arch == "same";
    Instances& taken = instances_[stanza.package];
    const std::vector<std::string>& archs = taken.same_archs;
    if (taken.single || (!same && !archs.empty()) ||
        std::find(archs.begin(), archs.end(), stanza.architecture) != archs.end()) {
      return false;
    }
    if (same) {
      taken.same_archs.push_back(stanza.architecture);
    } else {
      taken.single = true;
    }
    return true;
  }

  void ReadPackage(const Stanza& stanza) {
    const std::string& version = stanza.version.empty() ? stanza.config_version : stanza.version;
    Package package;
    package.text = static_cast<uint32_t>(db_.text_.size());
    package.name_length = static_cast<uint32_t>(stanza.package.size());
    package.arch_length = static_cast<uint32_t>(stanza.architecture.size());
    package.version_length = static_cast<uint32_t>(version.size());
    db_.text_ += stanza.package;
    if (!stanza.architecture.empty()) db_.text_ += ':' + stanza.architecture;
    db_.text_ += version;
    db_.packages_.push_back(package);
    same_.push_back(stanza.multi_arch == "same");
    if (stanza.package == "dpkg" && native_.empty() && stanza.architecture != "all") {
      native_ = stanza.architecture;
    }
    ReadPackageFiles(static_cast<uint32_t>(db_.packages_.size() - 1), stanza);
  }

  // ---- A package's files ----

  // The info files' base names to try, the likelier first: NAME:ARCH for
  // a package of Multi-Arch "same", NAME for the others (and for every
  // package of a database from before multi-arch).
  std::vector<std::string> InfoNames(const Stanza& stanza) const {
    std::vector<std::string> names = {stanza.package};
    if (!stanza.architecture.empty()) {
      std::string qualified = stanza.package + ':' + stanza.architecture;
      if (stanza.multi_arch == "same") {
        names.insert(names.begin(), qualified);
      } else {
        names.push_back(qualified);
      }
    }
    return names;
  }

  void ReadPackageFiles(uint32_t package, const Stanza& stanza) {
    std::size_t first = read_.size();
    std::string base;
    for (const std::string& name : InfoNames(stanza)) {
      if (InInfo(name + ".list") && ReadList(package, name)) {
        base = name;
        break;
      }
    }
    if (base.empty()) {
      Note(dpkg_ + "/info/" + InfoNames(stanza).front() + ".list", 0, "missing");
      return;
    }
    IndexHoldings(first);
    if (InInfo(base + ".md5sums")) ReadMd5sums(base);
    if (InInfo(base + ".conffiles")) ReadConffileList(base);
    for (const std::string& line : stanza.conffiles) TakeConffile(line, stanza.line);
    current_.clear();
  }

  bool ReadList(uint32_t package, const std::string& base) {
    const std::string path = dpkg_ + "/info/" + base + ".list";
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(path);
    if (file == nullptr) return false;
    LineReader lines(*file);
    std::string_view line;
    while (NextLine(lines, path, line)) {
      if (line.empty() || line.front() != '/') {
        Note(path, lines.Number(), "not an absolute path");
        continue;
      }
      uint32_t node = cursor_.Add(line);
      if (node == PathTree::kNone) {
        Note(path, lines.Number(), "no room for more paths");
        continue;
      }
      Holding holding;
      holding.package_and_marks = package;
      read_.push_back(holding);
      read_nodes_.push_back(node);
    }
    return true;
  }

  // Indexes the holdings the current package's list gave (from `first` in
  // read_) by node; a path its list names twice is held once.
  void IndexHoldings(std::size_t first) {
    for (std::size_t i = first; i < read_.size(); ++i) {
      current_.emplace_back(read_nodes_[i], static_cast<uint32_t>(i));
    }
    std::sort(current_.begin(), current_.end());
    auto same_node = [](const auto& a, const auto& b) { return a.first == b.first; };
    auto kept = current_.begin();
    for (auto at = current_.begin(); at != current_.end(); ++at) {
      if (at != current_.begin() && same_node(*at, *(kept - 1))) {
        read_nodes_[at->second] = PathTree::kNone;  // dropped by SortHoldings
      } else {
        *kept++ = *at;
      }
    }
    current_.erase(kept, current_.end());
  }

  // The current package's holding of `node`, or null.
  Holding* CurrentHolding(uint32_t node) {
    auto at =
        std::lower_bound(current_.begin(), current_.end(), std::pair<uint32_t, uint32_t>(node, 0));
    if (at == current_.end() || at->first != node) return nullptr;
    return &read_[at->second];
  }

  // "MD5  path" lines; a digest of a path the list does not name is left
  // out.
  void ReadMd5sums(const std::string& base) {
    const std::string path = dpkg_ + "/info/" + base + ".md5sums";
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(path);
    if (file == nullptr) return;
    LineReader lines(*file);
    std::string_view line;
    uint8_t md5[kMd5Size];
    std::string_view named;
    while (NextLine(lines, path, line)) {
      if (!ParseMd5Line(line, md5, named)) {
        Note(path, lines.Number(), "not an MD5 digest and a path");
        continue;
      }
      Holding* holding = CurrentHolding(cursor_.Find(named));
      if (holding == nullptr) continue;
      std::memcpy(holding->md5, md5, kMd5Size);
      holding->package_and_marks |= kHasMd5;
    }
  }

  // The configuration files the package's control area names: a path a
  // line, after the flags dpkg allows before it ("remove-on-upgrade").
  void ReadConffileList(const std::string& base) {
    const std::string path = dpkg_ + "/info/" + base + ".conffiles";
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(path);
    if (file == nullptr) return;
    LineReader lines(*file);
    std::string_view line;
    while (NextLine(lines, path, line)) {
      std::string_view named = Trimmed(line);
      while (!named.empty() && named.front() != '/') {
        TakeWord(named);
        named = Trimmed(named);
      }
      if (named.empty()) {
        Note(path, lines.Number(), "not a path");
        continue;
      }
      if (Holding* holding = CurrentHolding(cursor_.Find(named))) {
        holding->package_and_marks |= kConffile;
      }
    }
  }

  // A line of the Conffiles field: " /path MD5", flags after it
  // ("obsolete", "remove-on-upgrade"). Its digest is the one dpkg keeps
  // for the file; "newconffile" stands for none yet.
  void TakeConffile(std::string_view line, std::size_t stanza_line) {
    std::string_view rest = Trimmed(line);
    std::string_view hash = TakeLastWord(rest);
    while (hash == "obsolete" || hash == "remove-on-upgrade") hash = TakeLastWord(rest);
    if (rest.empty() || rest.front() != '/') {
      Note(dpkg_ + "/status", stanza_line, "a stanza with a malformed Conffiles line");
      return;
    }
    Holding* holding = CurrentHolding(db_.paths_.Find(rest));
    if (holding == nullptr) return;
    holding->package_and_marks |= kConffile;
    uint8_t md5[kMd5Size];
    if (ParseMd5(hash, md5)) {
      std::memcpy(holding->md5, md5, kMd5Size);
      holding->package_and_marks |= kHasMd5;
    }
  }

  // ---- Diversions ----

  void ReadDiversions() {
    const std::string path = dpkg_ + "/diversions";
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(path);
    if (file == nullptr) return;  // a database without diversions
    LineReader lines(*file);
    std::string_view line;
    std::string group[3];
    std::size_t held = 0;
    while (NextLine(lines, path, line)) {
      group[held++] = line;
      if (held < 3) continue;
      held = 0;
      TakeDiversion(group, path, lines.Number() - 2);
    }
    if (held > 0) Note(path, lines.Number(), "a diversion cut short");
    std::sort(db_.diverted_from_.begin(), db_.diverted_from_.end());
    std::sort(db_.diverted_to_.begin(), db_.diverted_to_.end());
  }

  void TakeDiversion(const std::string (&group)[3], const std::string& path, std::size_t line) {
    const std::string& from = group[0];
    const std::string& to = group[1];
    const std::string& by = group[2];
    bool local = by == ":";
    bool paths = !from.empty() && from.front() == '/' && !to.empty() && to.front() == '/';
    Diversion diversion;
    if (paths && (local || IsPackageWord(by))) {
      diversion.from = db_.paths_.Add(from);
      diversion.to = db_.paths_.Add(to);
    }
    if (diversion.from == PathTree::kNone || diversion.to == PathTree::kNone ||
        diversion.from == diversion.to) {
      Note(path, line, "not a diversion");
      return;
    }
    if (diverted_.count(diversion.from) != 0 || diverted_.count(diversion.to) != 0) {
      Note(path, line, "a second diversion of the same path");
      return;
    }
    diverted_.insert(diversion.from);
    diverted_.insert(diversion.to);
    diversion.local = local;
    if (!local) {
      diversion.package = static_cast<uint32_t>(db_.text_.size());
      diversion.package_length = static_cast<uint32_t>(by.size());
      db_.text_ += by;
    }
    uint32_t number = static_cast<uint32_t>(db_.diversions_.size());
    db_.diversions_.push_back(diversion);
    db_.diverted_from_.emplace_back(diversion.from, number);
    db_.diverted_to_.emplace_back(diversion.to, number);
  }

  // ---- Naming, ordering, links ----

  // Qualifies a name with its architecture where dpkg-query does: for a
  // package of Multi-Arch "same", and for one of a foreign architecture
  // (the native one is dpkg's own).
  void NameThePackages() {
    for (std::size_t i = 0; i < db_.packages_.size(); ++i) {
      Package& package = db_.packages_[i];
      if (package.arch_length == 0) continue;
      std::string_view arch = db_.Text(package.text + package.name_length + 1, package.arch_length);
      if (arch == "none") continue;
      package.qualified = same_[i] || (arch != "all" && !native_.empty() && arch != native_);
    }
  }

  // Puts the holdings in order of their nodes (and in the order read
  // within a node), each node's range in first_holding_.
  void SortHoldings() {
    std::vector<uint32_t>& first = db_.first_holding_;
    first.assign(db_.paths_.Count() + 1, 0);
    for (uint32_t node : read_nodes_) {
      if (node != PathTree::kNone) ++first[node + 1];
    }
    for (std::size_t n = 1; n < first.size(); ++n) first[n] += first[n - 1];
    db_.holdings_.resize(first.back());
    // Each node's start moves on as its holdings are placed, to the start
    // of the next node's; moved back by one place after.
    for (std::size_t i = 0; i < read_.size(); ++i) {
      if (read_nodes_[i] != PathTree::kNone) db_.holdings_[first[read_nodes_[i]]++] = read_[i];
    }
    for (std::size_t n = first.size() - 1; n > 0; --n) first[n] = first[n - 1];
    first[0] = 0;
    std::vector<Holding>().swap(read_);
    std::vector<uint32_t>().swap(read_nodes_);
  }

  // The folders at the top of the root that are links to other folders.
  void FindAliases() {
    std::unique_ptr<Folder> top = OpenFolderAt(host_, root_.empty() ? "/" : root_);
    if (top == nullptr) return;
    for (std::size_t i = 0; i < top->Count(); ++i) {
      if (top->KindOf(i) != EntryKind::kLink) continue;
      std::string link = "/" + std::string(top->Entry(i).name);
      std::string target;
      if (!host_.LinkTarget(root_ + link, target)) continue;
      target = TargetPath(target);
      if (target == "/" || IsBelow(target, link) || IsBelow(link, target) ||
          OpenFolderAt(host_, root_ + target) == nullptr) {
        continue;
      }
      Alias alias;
      alias.link_node = db_.paths_.Find(link);
      alias.target_node = db_.paths_.Find(target);
      alias.link = std::move(link);
      alias.target = std::move(target);
      db_.aliases_.push_back(std::move(alias));
    }
  }

  PackageDatabase& db_;
  Host& host_;
  PathCursor cursor_;  // the lists' paths, mostly sorted, added and found
  std::string root_;   // without a separator at its end: "" for "/"
  std::string dpkg_;
  std::unique_ptr<Folder> info_;
  std::vector<std::string_view> info_names_;            // sorted; held by info_
  std::vector<Holding> read_;                           // in the order read
  std::vector<uint32_t> read_nodes_;                    // their nodes; kNone for one dropped
  std::vector<std::pair<uint32_t, uint32_t>> current_;  // (node, in read_) of one package
  std::vector<bool> same_;                              // each package's Multi-Arch is "same"
  // The instances of each package name taken: one of any Multi-Arch, or
  // those of Multi-Arch "same" by their architectures.
  struct Instances {
    bool single = false;
    std::vector<std::string> same_archs;
  };
  std::unordered_map<std::string, Instances> instances_;
  std::unordered_set<uint32_t> diverted_;  // the paths of the diversions taken
  std::string native_;
  std::size_t skipped_ = 0;
  std::string first_problem_;
};

bool PackageDatabase::Load(Host& host, const std::string& root, std::string& why) {
  *this = PackageDatabase();
  return Loader(*this, host, root).Run(why);
}

// ---- Finding the owners ----

std::vector<PackageDatabase::Owner> PackageDatabase::OwnersOf(std::string_view path) const {
  std::vector<Owner> owners;
  if (first_holding_.empty()) return owners;
  Collect(paths_.Find(path), owners);
  for (const Alias& alias : aliases_) {
    if (IsBelow(path, alias.target)) {
      Collect(paths_.FindBelow(alias.link_node, path.substr(alias.target.size())), owners);
    } else if (IsBelow(path, alias.link)) {
      Collect(paths_.FindBelow(alias.target_node, path.substr(alias.link.size())), owners);
    }
  }
  return owners;
}

// The owners of the disk's file at the path of `node`: the packages that
// list it, but where it is diverted only the diverting package; and where
// a diversion leads to it, the packages that list the diverted path but
// the diverting one. A node's holdings name each package once, so a
// package is looked for only among the owners other nodes gave.
void PackageDatabase::Collect(uint32_t node, std::vector<Owner>& owners) const {
  if (node == PathTree::kNone) return;
  const Diversion* away = DiversionAt(diverted_from_, node);
  std::size_t others = owners.size();
  for (uint32_t h = first_holding_[node]; h < first_holding_[node + 1]; ++h) {
    uint32_t package = holdings_[h].package_and_marks & kPackageBits;
    if (away == nullptr || Exempt(*away, package)) Add(holdings_[h], others, owners);
  }
  const Diversion* into = DiversionAt(diverted_to_, node);
  if (into == nullptr) return;
  others = owners.size();
  for (uint32_t h = first_holding_[into->from]; h < first_holding_[into->from + 1]; ++h) {
    uint32_t package = holdings_[h].package_and_marks & kPackageBits;
    if (!Exempt(*into, package)) Add(holdings_[h], others, owners);
  }
}

bool PackageDatabase::Exempt(const Diversion& diversion, uint32_t package) const {
  if (diversion.local) return false;
  const Package& p = packages_[package];
  return Text(p.text, p.name_length) == Text(diversion.package, diversion.package_length);
}

void PackageDatabase::Add(const Holding& holding, std::size_t others,
                          std::vector<Owner>& owners) const {
  const Package& p = packages_[holding.package_and_marks & kPackageBits];
  uint32_t shown = p.name_length + (p.qualified ? 1 + p.arch_length : 0);
  std::string_view name = Text(p.text, shown);
  for (std::size_t k = 0; k < others; ++k) {
    if (owners[k].package.data() == name.data()) return;
  }
  Owner owner;
  owner.package = name;
  if (p.arch_length > 0) owner.architecture = Text(p.text + p.name_length + 1, p.arch_length);
  uint32_t version = p.text + p.name_length + (p.arch_length > 0 ? 1 + p.arch_length : 0);
  owner.version = Text(version, p.version_length);
  owner.has_md5 = (holding.package_and_marks & kHasMd5) != 0;
  if (owner.has_md5) std::memcpy(owner.md5, holding.md5, kMd5Size);
  owner.conffile = (holding.package_and_marks & kConffile) != 0;
  owners.push_back(owner);
}

const PackageDatabase::Diversion* PackageDatabase::DiversionAt(
    const std::vector<std::pair<uint32_t, uint32_t>>& index, uint32_t node) const {
  auto at = std::lower_bound(index.begin(), index.end(), std::pair<uint32_t, uint32_t>(node, 0));
  if (at == index.end() || at->first != node) return nullptr;
  return &diversions_[at->second];
}

std::size_t PackageDatabase::MemoryBytes() const {
  std::size_t bytes =
      paths_.MemoryBytes() + text_.capacity() + packages_.capacity() * sizeof(Package) +
      holdings_.capacity() * sizeof(Holding) + first_holding_.capacity() * sizeof(uint32_t) +
      diversions_.capacity() * sizeof(Diversion) +
      (diverted_from_.capacity() + diverted_to_.capacity()) *
          sizeof(std::pair<uint32_t, uint32_t>) +
      aliases_.capacity() * sizeof(Alias);
  for (const Alias& alias : aliases_) bytes += alias.link.capacity() + alias.target.capacity();
  return bytes;
}
