// Snapshots: the found-file list as a product reference list. Each entry is
// written so that the reference reader gives back exactly the name, size,
// date and version of the file found; a file the format cannot hold (a long
// name, a name with a blank, a size of 8 digits, a year past 2079) is left
// out with a line on standard error.
#include "outputs/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basics/date_format.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "judge/path_order.h"
#include "parallel/ordered_chunks.h"
#include "records/path_list_entry.h"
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

void WriteHeading(FILE* out, const DateFormat& format, const std::string& tag,
                  const CalendarDate& today) {
  DateText taken =
      FormatDate(format, static_cast<int16_t>(today.day), static_cast<int16_t>(today.month),
                 static_cast<int16_t>(today.year % 100));
  std::fprintf(out, "Reference list %s taken %s by Quillan " QUILLAN_VERSION "\n", tag.c_str(),
               taken.c_str());
  std::fprintf(out, "%-12s %7s %-8s %-4s %s\n", "name", "size", "date", "vers", "product");
}

void WriteEntry(FILE* out, const FoundFile& f, const std::string& tag) {
  const char* version = std::strcmp(f.version, kNoVersion) == 0 ? "?" : f.version;
  std::fprintf(out, "%-12s %7lld %2d,%2d,%2d %-4s %s\n", f.name.c_str(),
               static_cast<long long>(f.size), f.day(), f.month(), TwoDigitYear(f.year()), version,
               tag.c_str());
}

// ---- Path lists ----

// The entry lines of a path list are rendered in chunks on the run's
// workers and written in order.
struct EntryText {
  std::string text;
  void Clear() { text.clear(); }
};

// What a version resource and the packages say of a file, as text.
void FillProvenance(PathListEntry& entry, const ProvenanceDetails* p) {
  entry.file_version.clear();
  entry.product_version.clear();
  entry.product_name.clear();
  entry.company.clear();
  entry.package.clear();
  entry.package_version.clear();
  if (p == nullptr) return;
  if (p->has_resource_versions) {
    entry.file_version = ResourceVersionText(p->file_version);
    entry.product_version = ResourceVersionText(p->product_version);
  }
  if (p->has_product_name) entry.product_name = p->product_name;
  if (p->has_company) entry.company = p->company;
  entry.package = p->package;
  entry.package_version = p->package_version;
}

}  // namespace

void FillEntry(PathListEntry& entry, const Audit& audit, const FoundFile& f, const PathParts& parts,
               const std::string& tag) {
  entry.line.assign(parts.line);
  entry.below.assign(parts.below);
  entry.below += f.name;
  entry.size = f.size;
  entry.mtime = f.mtime;
  entry.version.assign(f.version);
  while (!entry.version.empty() && entry.version.back() == ' ') entry.version.pop_back();
  entry.product.assign(tag);
  entry.type = f.type;
  const SpecialDetails* special = audit.SpecialOf(f);
  entry.target.clear();
  entry.has_device = f.type == EntryType::kChar || f.type == EntryType::kBlock;
  entry.major = entry.minor = 0;
  if (special != nullptr) {
    entry.target = special->target;
    entry.major = special->major;
    entry.minor = special->minor;
  }
  FillProvenance(entry, audit.ProvenanceOf(f));
  const std::optional<FileDetails> d = audit.DetailsOf(f);
  entry.has_digest = d.has_value() && d->has_digest;
  entry.has_mode = d.has_value() && d->has_mode;
  if (!d.has_value()) return;
  std::memcpy(entry.digest, d->digest, sizeof entry.digest);
  entry.mode = d->mode;
  entry.owner = d->owner;
  entry.group = d->group;
}

namespace {

// Puts `files` in the order `order` gives (files[order[0]] first), in
// place: no second array of the files is made. `order` is used up.
void InPathOrder(std::vector<const FoundFile*>& files, std::vector<uint32_t> order) {
  constexpr uint32_t kPlaced = UINT32_MAX;
  for (std::size_t start = 0; start < files.size(); ++start) {
    if (order[start] == kPlaced) continue;
    // The cycle through `start`: each place takes the file from the place
    // its order names.
    const FoundFile* first = files[start];
    std::size_t at = start;
    for (;;) {
      std::size_t from = order[at];
      order[at] = kPlaced;
      if (from == start) {
        files[at] = first;
        break;
      }
      files[at] = files[from];
      at = from;
    }
  }
}

}  // namespace

SnapshotCounts WritePathListTo(const Audit& audit, FILE* out, const std::string& tag,
                               const CalendarDate& today, Workers* workers, int version) {
  // Sorted by path: the files in any order that keeps a path's files in
  // the order they were found (the list, sorted by name or not, does).
  std::vector<const FoundFile*> files;
  for (const FoundFile* f = audit.first_found; f != nullptr; f = f->next) files.push_back(f);
  InPathOrder(files, PathOrder(files, workers));
  // The parts of every directory's paths, made once, and only looked up
  // by the chunks.
  std::unordered_map<const Dir*, PathParts> known;
  for (const FoundFile* f : files) {
    if (known.count(f->dir) == 0) {
      known.emplace(f->dir, f->dir != nullptr ? PartsOf(*f->dir, "") : PathParts{});
    }
  }
  std::fprintf(out, "%s\n# product %s taken %04d-%02d-%02d by Quillan " QUILLAN_VERSION "\n",
               version >= 3 ? kPathListMarker3 : kPathListMarker, Escaped(tag).c_str(), today.year,
               today.month, today.day);
  SnapshotCounts counts;
  const std::size_t count = files.size();
  ForChunksOf<EntryText>(
      workers, count, kChunkItems,
      [&audit, &files, &known, &tag, version](EntryText& chunk, std::size_t first,
                                              std::size_t end) {
        PathListEntry entry;  // one for the chunk: its texts keep their memory
        for (std::size_t i = first; i < end; ++i) {
          const FoundFile& f = *files[i];
          FillEntry(entry, audit, f, known.find(f.dir)->second, tag);
          AppendEntryLine(chunk.text, entry, version);
        }
      },
      [out, &counts](EntryText& chunk, std::size_t first, std::size_t end) {
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), out);
        counts.entries += static_cast<long>(end - first);
      });
  return counts;
}

SnapshotCounts WriteClassicListTo(const Audit& audit, const Settings& settings, FILE* out,
                                  FILE* left_out, const std::string& file_name,
                                  const std::string& tag, const CalendarDate& today) {
  SnapshotCounts counts;
  WriteHeading(out, settings.date_format, tag, today);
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
