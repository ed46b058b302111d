// Configuration: the date format, the reader of "QUILLAN.INI" and the
// expansion of a directory into its whole subtree.
#include "config.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// ---- Date format ----

// The components in the order they are written: indexes into
// {day, month, year}.
struct ComponentOrder {
  int at[3];
};

// The order table: position 0 of DateFormat names the first component,
// position 3 decides between the two remaining orders.
ComponentOrder OrderOfDateFormat() {
  constexpr int kDay = 0, kMonth = 1, kYear = 2;
  if (DateFormat[0] == 'D') {
    if (DateFormat[3] == 'Y') return {{kDay, kYear, kMonth}};
    return {{kDay, kMonth, kYear}};
  }
  if (DateFormat[0] == 'M') {
    if (DateFormat[3] == 'Y') return {{kMonth, kYear, kDay}};
    return {{kMonth, kDay, kYear}};
  }
  if (DateFormat[3] == 'D') return {{kYear, kDay, kMonth}};
  return {{kYear, kMonth, kDay}};
}

// Writes `number` as "%02d" prints it (at least two characters, a sign
// included) and returns the place behind it. The report renders a date per
// line, so this avoids the printf machinery.
char* PutTwoDigits(char* out, int16_t number) {
  unsigned magnitude =
      number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  char reversed[6];
  int length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) {
    *out++ = '-';
  } else if (length < 2) {
    *out++ = '0';
  }
  while (length > 0) *out++ = reversed[--length];
  return out;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ---- Scanning, as the scanf conversions %s, %ld and %d do it ----

bool IsSpace(char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

// A decimal number as written: its value modulo 2^64 and whether it went
// beyond what 64 bits hold.
struct Number {
  uint64_t low = 0;
  bool negative = false;
  bool overflow = false;
};

// Beyond the 64-bit range a size is held at the nearest limit, as strtol does.
int64_t AsSize(const Number& n) {
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (n.negative) {
    if (n.overflow || n.low > kMax + 1) return INT64_MIN;
    return static_cast<int64_t>(0 - n.low);
  }
  if (n.overflow || n.low > kMax) return INT64_MAX;
  return static_cast<int64_t>(n.low);
}

// The low 16 bits, read as a signed number.
int16_t AsShort(const Number& n) {
  return static_cast<int16_t>(static_cast<uint16_t>(n.negative ? 0 - n.low : n.low));
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // A blank in a scanf pattern: any run of white space, also none.
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // %s: white space skipped, then a run of characters other than white space.
  bool Word(std::string& word) {
    SkipSpace();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    word.assign(text_.substr(start, pos_ - start));
    return pos_ > start;
  }

  // %d and %ld: white space skipped, an optional sign, at least one digit.
  bool Decimal(Number& n) {
    SkipSpace();
    n = Number{};
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      n.negative = text_[pos_++] == '-';
    }
    std::size_t start = pos_;
    for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_) {
      unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
      if (n.low > (UINT64_MAX - digit) / 10) n.overflow = true;
      n.low = n.low * 10 + digit;
    }
    return pos_ > start;
  }

  // A separator of the pattern, taken literally: a white-space separator
  // matches any run of white space, any other one must be the next character.
  bool Literal(char separator) {
    if (IsSpace(separator)) {
      SkipSpace();
      return true;
    }
    if (pos_ >= text_.size() || text_[pos_] != separator) return false;
    ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- The configuration file ----

constexpr std::size_t kLineLimit = 80;  // an entry line, line end included, must be shorter
constexpr std::size_t kNameLimit = 12;
constexpr std::size_t kVersionLimit = 4;

std::string_view WithoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// The start of every configuration diagnostic; a long line is shortened.
void Problem(std::string_view line) {
  std::string shown(WithoutLineFeed(line));
  if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
  std::fprintf(stderr, "Problem with '%s': ", shown.c_str());
}

bool StartsWithKey(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (Upper(line[i]) != key[i]) return false;
  }
  return true;
}

// The section a header line selects, 0 for a line that holds no header. The
// order of the search decides, not the place in the line.
int HeaderIn(std::string_view line) {
  static const char* const kHeaders[] = {"[DIRECTORIES]", "[OURFILES]", "[CONFIG]", "[EXTENSIONS]",
                                         "[PRODUCTS]"};
  for (int i = 0; i < 5; ++i) {
    if (line.find(kHeaders[i]) != std::string_view::npos) return i + 1;
  }
  return 0;
}

// The subtree switch: a '/' at the next-to-last place with a blank or a tab
// before it (a '/' elsewhere separates directories).
bool AsksForSubtree(std::string_view path) {
  std::size_t n = path.size();
  return n >= 3 && path[n - 2] == '/' && (path[n - 3] == ' ' || path[n - 3] == '\t');
}

void AddDirectory(std::string_view line) {
  std::string path(WithoutLineFeed(line));
  bool subtree = AsksForSubtree(path);
  if (subtree) {
    path.resize(path.size() - 2);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    if (path.empty()) {
      Problem(line);
      std::fprintf(stderr, "No directory before the switch\n");
      return;
    }
  }
  Dir* dir = AppendDir();
  dir->path = path;
  if (subtree) AddSubDirs(dir);
}

// An expected-file entry as scanned, before it is checked and stored.
struct Entry {
  std::string name;
  int64_t size = 0;
  int16_t numbers[3] = {};  // the date numbers in the order written
  std::string version;
  int fields = 0;
};

// Scans as "%s %ld %d.%d.%d%s" does with the two '.' standing for the
// separators of DateFormat, counting the fields filled.
Entry ScanEntry(std::string_view line) {
  Entry entry;
  Scanner in(line);
  Number n;
  if (!in.Word(entry.name)) return entry;
  ++entry.fields;
  in.SkipSpace();
  if (!in.Decimal(n)) return entry;
  entry.size = AsSize(n);
  ++entry.fields;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !in.Literal(DateFormat[i == 1 ? 2 : 5])) return entry;
    if (!in.Decimal(n)) return entry;
    entry.numbers[i] = AsShort(n);
    ++entry.fields;
  }
  if (in.Word(entry.version)) ++entry.fields;
  return entry;
}

void ReportMissingField(std::string_view line, int fields) {
  static const char* const kReasons[] = {"",
                                         "Size not found\n",
                                         "Day not found\n",
                                         "Month not found\n",
                                         "Year not found\n",
                                         "Version not found\n"};
  Problem(line);
  std::fputs(kReasons[fields], stderr);
}

void AddOurFile(std::string_view line) {
  Entry entry = ScanEntry(line);
  if (entry.name.size() > kNameLimit) {
    Problem(line);
    std::fprintf(stderr, "Name longer than 12 characters\n");
    return;
  }
  if (entry.version.size() > kVersionLimit) {
    Problem(line);
    std::fprintf(stderr, "Version longer than 4 characters\n");
    return;
  }
  VorhDatei* our = AppendOur();
  our->name = entry.name;
  our->size = entry.size;
  AssignDate(entry.numbers[0], entry.numbers[1], entry.numbers[2], our->day, our->month, our->year);
  std::memcpy(our->version, entry.version.data(), entry.version.size());
  if (entry.fields < 6) ReportMissingField(line, entry.fields);
}

void SetPageLength(std::string_view value) {
  Scanner in(value);
  Number n;
  if (!in.Decimal(n)) return;
  int length = AsShort(n) - 2;
  PageLength = static_cast<int16_t>(length < 5 ? 63 : length);
}

void ApplySetting(std::string_view line) {
  if (StartsWithKey(line, "DATEFORMAT=")) {
    if (!InstallDateFormat(line.substr(11))) {
      Problem(line);
      std::fprintf(stderr, "Date format needs 8 characters\n");
    }
  } else if (StartsWithKey(line, "PAGELENGTH=")) {
    SetPageLength(line.substr(11));
  }
}

void AddEnding(std::string_view line) {
  AppendExt()->pattern = WithoutLineFeed(line);
}

void AddProduct(std::string_view line) {
  Product* product = AppendProduct();
  product->name = WithoutLineFeed(line);
  product->name += ".QLN";
}

void HandleEntry(std::string_view line, int section) {
  switch (section) {
    case 1:
      AddDirectory(line);
      break;
    case 2:
      AddOurFile(line);
      break;
    case 3:
      ApplySetting(line);
      break;
    case 4:
      AddEnding(line);
      break;
    case 5:
      AddProduct(line);
      break;
    default:
      break;  // before the first header
  }
}

// One piece of at most 254 characters, as read into Zeile.
void HandleLine(std::string_view zeile, int& section) {
  if (!zeile.empty() && zeile[0] == ';') return;
  if (zeile.size() < 2) return;
  if (int header = HeaderIn(zeile); header != 0) {
    section = header;
    return;
  }
  if (section == 0) return;
  if (zeile.size() >= kLineLimit) {
    Problem(zeile);
    std::fprintf(stderr, "Line longer than 79 characters\n");
    return;
  }
  HandleEntry(zeile, section);
}

// Reads the whole configuration, piece by piece.
void ReadIniFrom(BinaryFile& file) {
  TextLines lines(file);
  std::string zeile;
  int section = 0;
  while (lines.Next(zeile)) HandleLine(zeile, section);
  SortVorh(FirstOur);
}

// ---- Subtree expansion ----

// A directory below the one being expanded, as its listing showed it.
struct SubDir {
  std::string name;
  FolderId id;
};

// The directories in `dir` (whose path ends with a backslash), in the order
// the host returns them. The search is read to its end and closed before
// anything below is looked at.
std::vector<SubDir> SubDirsOf(const Dir& dir) {
  std::vector<SubDir> found;
  std::unique_ptr<DirSearch> search = TheHost().Find(dir.path + "*.*", kAttrDirectory, dir.id);
  if (search == nullptr) return found;
  DirEntry entry;
  while (search->Next(entry)) {
    if ((entry.attrib & kAttrDirectory) == 0) continue;
    if ((entry.attrib & (kAttrHidden | kAttrSystem)) != 0) continue;
    if (entry.name == "." || entry.name == "..") continue;
    found.push_back({entry.name, entry.id});
  }
  return found;
}

}  // namespace

void FormatDate(int16_t day, int16_t month, int16_t year) {
  const int16_t values[3] = {day, month, year};
  ComponentOrder order = OrderOfDateFormat();
  char* out = PutTwoDigits(DateText, values[order.at[0]]);
  *out++ = DateFormat[2];
  out = PutTwoDigits(out, values[order.at[1]]);
  *out++ = DateFormat[5];
  out = PutTwoDigits(out, values[order.at[2]]);
  *out = '\0';
}

bool InstallDateFormat(std::string_view value) {
  std::size_t length = value.find('\n');
  if (length == std::string_view::npos) length = value.size();
  if (length < 8) return false;
  for (int i = 0; i < 8; ++i) DateFormat[i] = Upper(value[i]);
  DateFormat[8] = '\0';
  return true;
}

void AssignDate(int16_t first, int16_t second, int16_t third, int16_t& day, int16_t& month,
                int16_t& year) {
  int16_t* const slots[3] = {&day, &month, &year};
  ComponentOrder order = OrderOfDateFormat();
  *slots[order.at[0]] = first;
  *slots[order.at[1]] = second;
  *slots[order.at[2]] = third;
}

bool ReadIni() {
  std::unique_ptr<BinaryFile> file = TheHost().OpenBinary("QUILLAN.INI");
  if (file == nullptr) return false;
  ReadIniFrom(*file);
  return true;
}

void ReadIniText(std::string_view bytes) {
  MemoryFile file(bytes);
  ReadIniFrom(file);
}

// Pre-order without recursion: one level per directory being expanded, each
// holding the names of its subdirectories still to be visited. No search
// stays open while a level below is expanded.
void AddSubDirs(Dir* dir) {
  struct Level {
    Dir* dir;
    std::vector<SubDir> subdirs;
    std::size_t next = 0;
  };
  if (dir->path.empty() || dir->path.back() != '\\') dir->path += '\\';
  std::vector<Level> pending;
  pending.push_back({dir, SubDirsOf(*dir)});
  while (!pending.empty()) {
    Level& level = pending.back();
    if (level.next == level.subdirs.size()) {
      pending.pop_back();
      continue;
    }
    const SubDir& subdir = level.subdirs[level.next++];
    Dir* child = AppendDir();
    child->path = level.dir->path + subdir.name + '\\';
    child->id = subdir.id;
    pending.push_back({child, SubDirsOf(*child)});
  }
}
