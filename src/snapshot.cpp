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
#include <vector>

#include "atomic_file.h"
#include "date.h"
#include "lists.h"
#include "parallel_sort.h"
#include "path_list.h"
#include "render_ahead.h"
#include "text.h"
#include "version.h"

namespace {

// The fields of a reference line hold no more than this.
constexpr std::size_t kNameWidth = 12;
constexpr int64_t kSizeLimit = 10000000;  // 7 digits
constexpr int16_t kLastYear = 179;        // 2079: two digits, 00-79 read as 2000-2079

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

DirPaths PathsOf(const Dir* dir) {
  DirPaths paths;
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

// One entry of a path list to be: the file, its path, and the paths of its
// directory (shared by the files of one directory).
struct Line {
  std::string path;
  const FoundFile* file = nullptr;
  std::shared_ptr<const DirPaths> paths;
};

// The lines of files [first, end) of `files`, their directories' paths
// worked out once for each run of files of one directory (the survey finds
// a directory's files one after another).
void MakeLines(const std::vector<const FoundFile*>& files, std::vector<Line>& lines,
               std::size_t first, std::size_t end) {
  std::shared_ptr<const DirPaths> paths;
  const Dir* dir = nullptr;
  for (std::size_t i = first; i < end; ++i) {
    const FoundFile& f = *files[i];
    if (paths == nullptr || f.dir != dir) {
      dir = f.dir;
      paths = std::make_shared<const DirPaths>(PathsOf(dir));
    }
    lines[i] = {JoinPath(paths->folder, f.name), &f, paths};
  }
}

// The entry lines of a path list are rendered in chunks of this many on
// the run's workers and written in order.
constexpr std::size_t kChunkEntries = 2048;

struct EntryText {
  std::string text;
  void Clear() { text.clear(); }
};

}  // namespace

SnapshotCounts WritePathListTo(const Audit& audit, FILE* out, const std::string& tag,
                               const CalendarDate& today) {
  // Sorted by path: the files in any order that keeps a path's files in
  // the order they were found (the list, sorted by name or not, does).
  std::vector<const FoundFile*> files;
  for (const FoundFile* f = audit.first_found; f != nullptr; f = f->next) files.push_back(f);
  std::vector<Line> lines(files.size());
  InRanges(files.size(), kChunkEntries, [&files, &lines](std::size_t first, std::size_t end) {
    MakeLines(files, lines, first, end);
  });
  StableSortInParts(lines, [](const Line& a, const Line& b) { return a.path < b.path; });
  std::fprintf(out, "%s\n# product %s taken %04d-%02d-%02d by Quillan " QUILLAN_VERSION "\n",
               kPathListMarker, Escaped(tag).c_str(), today.year, today.month, today.day);
  SnapshotCounts counts;
  const std::size_t count = lines.size();
  RenderAhead<EntryText>(
      count,
      [count](std::size_t first) {
        std::size_t end = std::min(count, first + kChunkEntries);
        return ChunkCut{end, end - first};
      },
      [&lines, &tag](EntryText& chunk, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
          AppendEntryLine(chunk.text, PathEntryOf(*lines[i].file, *lines[i].paths, tag));
        }
      },
      [out, &counts](EntryText& chunk, std::size_t first, std::size_t end) {
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), out);
        counts.entries += static_cast<long>(end - first);
      });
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
