// Snapshots: the found-file list as a product reference list. Each entry is
// written so that the reference reader gives back exactly the name, size,
// date and version of the file found; a file the format cannot hold (a long
// name, a name with a blank, a size of 8 digits, a year past 2079) is left
// out with a line on standard error.
#include "snapshot.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "atomic_file.h"
#include "date.h"
#include "lists.h"
#include "path_list.h"
#include "text.h"
#include "version.h"

namespace {

// The fields of a reference line hold no more than this.
constexpr std::size_t kNameWidth = 12;
constexpr int64_t kSizeLimit = 10000000;  // 7 digits
constexpr int16_t kLastYear = 179;        // 2079: two digits, 00-79 read as 2000-2079
// A path list goes to its stream in pieces of this many bytes.
constexpr std::size_t kPiece = std::size_t{64} << 10;

// Why the format cannot hold `f`, or null when it can.
const char* WhyLeftOut(const FoundFile& f) {
  if (f.name.size() > kNameWidth) return "name longer than 12 characters";
  if (HasControl(f.name) || f.name.find(' ') != std::string::npos) {
    return "name with a blank or control character";
  }
  if (f.size >= kSizeLimit) return "size of 10000000 bytes or more";
  if (f.year() > kLastYear) return "dated after 2079";
  return nullptr;
}

// Years since 1900 in two digits: 1980-1999 as 80-99, 2000-2079 as 00-79.
int TwoDigitYear(int16_t year) { return year % 100; }

void WriteHeading(FILE* out, const std::string& tag, const CalendarDate& today) {
  DateText taken = FormatDate(static_cast<int16_t>(today.day), static_cast<int16_t>(today.month),
                              static_cast<int16_t>(today.year % 100));
  std::fprintf(out, "Reference list %s taken %s by Quillan " QUILLAN_VERSION "\n", tag.c_str(),
               taken.c_str());
  std::fprintf(out, "%-12s %7s %-8s %-4s %s\n", "name", "size", "date", "vers", "product");
}

void WriteEntry(FILE* out, const FoundFile& f, const std::string& tag) {
  const char* version = std::strcmp(f.version, "    ") == 0 ? "?" : f.version;
  std::fprintf(out, "%-12s %7lld %2d,%2d,%2d %-4s %s\n", f.name.c_str(),
               static_cast<long long>(f.size), f.day(), f.month(), TwoDigitYear(f.year()), version,
               tag.c_str());
}

// ---- Path lists ----

// The parts of the paths of one directory's files, worked out once.
struct DirPaths {
  std::string folder;  // normalised: the start of every path of its files
  PathParts parts;     // of a file named "": the line, and the folders below it
};

const DirPaths& PathsOf(const Dir* dir, std::unordered_map<const Dir*, DirPaths>& known) {
  auto at = known.find(dir);
  if (at != known.end()) return at->second;
  DirPaths& paths = known[dir];
  if (dir != nullptr) {
    paths.folder = NormalisedFolder(PathOf(*dir));
    paths.parts = PartsOf(*dir, "");
  }
  return paths;
}

PathListEntry PathEntryOf(const FoundFile& f, const DirPaths& paths, const std::string& tag) {
  PathListEntry entry;
  entry.line = paths.parts.line;
  entry.below = paths.parts.below + f.name;
  entry.size = f.size;
  entry.mtime = f.mtime;
  entry.version = f.version;
  while (!entry.version.empty() && entry.version.back() == ' ') entry.version.pop_back();
  entry.product = tag;
  if (const FileDetails* d = DetailsOf(f)) {
    entry.has_digest = d->has_digest;
    std::memcpy(entry.digest, d->digest, sizeof entry.digest);
    entry.has_mode = d->has_mode;
    entry.mode = d->mode;
    entry.owner = d->owner;
    entry.group = d->group;
  }
  return entry;
}

}  // namespace

SnapshotCounts WritePathListTo(const Audit& audit, FILE* out, const std::string& tag,
                               const CalendarDate& today) {
  struct Line {
    std::string path;
    const FoundFile* file;
    const DirPaths* paths;
  };
  std::unordered_map<const Dir*, DirPaths> known;
  std::vector<Line> lines;
  for (const FoundFile* f = audit.first_found; f != nullptr; f = f->next) {
    const DirPaths& paths = PathsOf(f->dir, known);
    lines.push_back({JoinPath(paths.folder, f->name), f, &paths});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.path < b.path; });
  std::fprintf(out, "%s\n# product %s taken %04d-%02d-%02d by Quillan " QUILLAN_VERSION "\n",
               kPathListMarker, Escaped(tag).c_str(), today.year, today.month, today.day);
  SnapshotCounts counts;
  std::string text;
  for (const Line& line : lines) {
    AppendEntryLine(text, PathEntryOf(*line.file, *line.paths, tag));
    if (text.size() >= kPiece) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
    ++counts.entries;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  return counts;
}

bool SnapshotExists(const std::string& file_name) { return TheHost().Exists(file_name); }

SnapshotCounts WriteSnapshotTo(const Audit& audit, FILE* out, FILE* left_out,
                               const std::string& file_name, const std::string& tag,
                               const CalendarDate& today) {
  SnapshotCounts counts;
  WriteHeading(out, tag, today);
  for (const FoundFile* f = audit.first_found; f != nullptr; f = f->next) {
    if (const char* why = WhyLeftOut(*f)) {
      std::fprintf(left_out, "Left out of %s: %s (%s)\n", ShownName(file_name).c_str(),
                   ShownName(f->name).c_str(), why);
      ++counts.left_out;
      continue;
    }
    WriteEntry(out, *f, tag);
    ++counts.entries;
  }
  return counts;
}

SnapshotResult WriteSnapshot(const Audit& audit, const std::string& file_name,
                             const std::string& tag, bool replace, SnapshotCounts& counts,
                             SnapshotFormat format) {
  AtomicFile file(file_name,
                  replace ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kKeep);
  if (!file.Created()) {
    std::fprintf(stderr, "Could not open %s\n", ShownName(file_name).c_str());
    return SnapshotResult::kCannotOpen;
  }
  if (format == SnapshotFormat::kClassic) {
    counts = WriteSnapshotTo(audit, file.Stream(), stderr, file_name, tag, TheHost().Today());
  } else {
    counts = WritePathListTo(audit, file.Stream(), tag, TheHost().Today());
  }
  bool committed = file.Commit();
  if (!committed && !replace && SnapshotExists(file_name)) {
    std::fprintf(stderr, "%s exists; use --force to replace it\n", ShownName(file_name).c_str());
    return SnapshotResult::kExists;
  }
  if (!committed) {
    std::fprintf(stderr, "Could not write %s\n", ShownName(file_name).c_str());
    return SnapshotResult::kCannotWrite;
  }
  return SnapshotResult::kWritten;
}
