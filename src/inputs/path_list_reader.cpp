// Path lists read into the store.
#include "inputs/path_list_reader.h"

#include <cstring>
#include <memory>

#include "basics/dates.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "records/path_list_entry.h"

namespace {

// Turns the bytes of a path list into reference entries of the store. ReadPathList feeds pieces of
// the file to a ListReader, which joins them into lines, takes the format version from the first
// and parses the rest. AppendEntry then fills a store entry, with the fuller facts in its
// ListedFile. Lines must arrive in file order, since the version read first decides how later
// lines are parsed. The two functions at the end walk the finished entries.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The reference entry of a well-formed line.
void AppendEntry(const PathListEntry& e, int version, RecordStore& store) {
  ReferenceEntry* entry = store.AppendReference();
  std::size_t slash = e.below.rfind('/');
  // With no '/', the whole path is the name; "a/b/c.txt" gives "c.txt".
  entry->name = slash == std::string::npos ? e.below : e.below.substr(slash + 1);
  entry->size = e.size;
  int64_t year = 0;
  int month = 0, day = 0;
  UtcDate(e.mtime, year, month, day);
  // Years are kept counted from 1900, so 2024 becomes 124; the clamp below keeps an extreme time
  // from wrapping in 16 bits.
  year -= 1900;
  entry->day = static_cast<int16_t>(day);
  entry->month = static_cast<int16_t>(month);
  entry->year = static_cast<int16_t>(year < INT16_MIN   ? INT16_MIN
                                     : year > INT16_MAX ? INT16_MAX
                                                        : year);
  // No length is checked here: the version and product must already fit their fields.
  std::memcpy(entry->version, e.version.data(), e.version.size());
  PadVersion(entry->version);
  std::memcpy(entry->product, e.product.data(), e.product.size());
  auto listed = std::make_unique<ListedFile>();
  listed->line = NormalisedFolder(e.line);
  listed->below = e.below;
  listed->path =
      MatchPath(e.line, e.below, version >= 3 ? ListSeparators::kSlashOnly : ListSeparators::kBoth);
  listed->mtime = e.mtime;
  listed->has_digest = e.has_digest;
  std::memcpy(listed->digest, e.digest, sizeof e.digest);
  listed->has_mode = e.has_mode;
  listed->mode = e.mode;
  listed->owner = e.owner;
  listed->group = e.group;
  listed->type = e.type;
  listed->target = e.target;
  listed->has_device = e.has_device;
  listed->major = e.major;
  listed->minor = e.minor;
  // Provenance stays null when all six texts are empty, so its readers must test for that.
  if (!e.file_version.empty() || !e.product_version.empty() || !e.product_name.empty() ||
      !e.company.empty() || !e.package.empty() || !e.package_version.empty()) {
    listed->provenance = std::make_unique<ListedFile::Provenance>(
        ListedFile::Provenance{e.file_version, e.product_version, e.product_name, e.company,
                               e.package, e.package_version});
  }
  entry->listed = std::move(listed);
}

// Reads the lines of one path list, however they come in pieces.
class ListReader {
 public:
  ListReader(const std::string& file_name, RecordStore& store, std::string& said)
      : file_name_(file_name), store_(store), said_(said) {}

  void Add(std::string_view piece) {
    std::size_t start = 0;
    for (std::size_t end; (end = piece.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      // A line whole within the piece is passed on without a copy; one begun earlier is joined
      // first. Pieces "ab" and "c\nd" give the line "abc" and leave "d" pending.
      if (pending_.empty()) {
        Line(piece.substr(start, end - start));
      } else {
        pending_.append(piece.substr(start, end - start));
        Line(pending_);
        pending_.clear();
      }
    }
    pending_.append(piece.substr(start));
  }

  void End() {
    // A last line without a newline still counts; after a final newline nothing is pending and no
    // extra line is numbered.
    if (!pending_.empty()) Line(pending_);
    pending_.clear();
  }

 private:
  void Line(std::string_view line) {
    line = WithoutCr(line);
    // Blank and '#' lines are counted too, so the number reported is the line's place in the file.
    if (++number_ == 1) {
      version_ = PathListVersion(line);
      return;
    }
    if (line.empty() || line[0] == '#') return;
    PathListEntry entry;
    std::string why;
    if (!ParseEntryLine(line, entry, why, version_)) {
      said_ += ShownName(file_name_) + " line " + std::to_string(number_) + ": " + ShownName(why) +
               "; entry left out\n";
      return;
    }
    // Appending only after a successful parse keeps a malformed line from leaving a half-filled
    // entry.
    AppendEntry(entry, version_, store_);
  }

  const std::string& file_name_;
  RecordStore& store_;
  std::string& said_;
  std::string pending_;
  long number_ = 0;
  int version_ = 2;  // the marker's
};

}  // namespace

std::string ReadPathList(BinaryFile& file, const std::string& file_name, RecordStore& store,
                         std::string& said) {
  ListReader reader(file_name, store, said);
  std::string piece(std::size_t{1} << 16, '\0');
  for (int64_t offset = 0;;) {
    std::size_t got = file.ReadAt(offset, piece.data(), piece.size());
    std::string why;
    // A failed read ends nothing: what came before it, and the line it cut
    // short, are no list.
    if (file.ReadFailed(why)) return why;
    if (got == 0) break;
    reader.Add(std::string_view(piece.data(), got));
    offset += static_cast<int64_t>(got);
  }
  // Reached only at the end of the file; after a failed read, entries already appended stay in the
  // store.
  reader.End();
  return "";
}

std::unordered_set<std::string> PathsWithDigests(const ReferenceEntry* head) {
  std::unordered_set<std::string> paths;
  for (const ReferenceEntry* e = head; e != nullptr; e = e->next) {
    // Entries without a ListedFile are passed over, and paths listed twice appear once. The paths
    // are in MatchPath's form, so lookups must use the same form.
    if (e->listed != nullptr && e->listed->has_digest) paths.insert(e->listed->path);
  }
  return paths;
}

bool NeedsDetails(const ReferenceEntry* head) {
  for (const ReferenceEntry* e = head; e != nullptr; e = e->next) {
    if (e->listed != nullptr && (e->listed->has_digest || e->listed->has_mode)) return true;
  }
  return false;
}
