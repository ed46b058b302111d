// The judge: every found file's verdict, decided once, as data.
//
// How a renderer reads the verdicts: Judge() walks the sorted found-file
// list against the sorted expected-file and reference-entry lists and gives
// back an Audit. Its `verdicts` run parallel to the found-file list, which
// it also holds as an array (`found`): the i-th verdict belongs to the i-th
// record from FirstFound on, so a renderer walks the two arrays together
// (ForEachFound does just that, asking for records ahead of their use). A
// verdict names the entry it was judged against by its index into
// `expected`, `references` or `listed` (the lists in sorted order; `list`
// says which), never by text; ReferenceRun() gives the entries of a found
// file's name, ListedRun() those of its path. A renderer takes
// an Audit and a stream, writes, and decides nothing: whether a file is ok,
// which entry it deviates from, which fields differ and how many files share
// its name all stand in the verdict. `missing` lists the entries that no
// found file has (for entries that know where their file should be: those
// of path lists, in `listed`).
//
// Path lists (path_list.h): their entries are matched by path, not name, and
// stand in `listed`, sorted by path; `references` holds the design-format
// entries alone. With a path list loaded, `found` and `verdicts` are in the
// order of the found entries' paths (path_order.h), the order of every
// output then; the found-file list stays in name order. A found file without an [OURFILES] entry is
// ok when any design-format entry of its name or any path-list entry of its path agrees with it in
// every field that entry holds; when it has path-list entries and agrees with none, its verdict is
// kListed with the first of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "judge/fields.h"
#include "judge/summary.h"
#include "records/store.h"

class Workers;

enum class VerdictKind : uint8_t {
  kOk,          // agrees with its expected entry, a reference entry of its name or a
                // path-list entry of its path (`entry`: the one it agrees with, first in
                // list order)
  kExpected,    // deviates from its [OURFILES] entry (`entry` into Audit::expected)
  kReferences,  // deviates from every reference entry of its name (`entry`: the first of them)
  kUnexpected,  // nobody expects it: no [OURFILES] entry, no reference entry of its name
  kListed,      // deviates from every path-list entry of its path (`entry`: the first of them,
                // into Audit::listed) and every design-format entry of its name
  kPackage,     // differs from the MD5 its package shipped (--packages); `entry` and `list`
                // name the entry it was judged against beside, if any
};

constexpr uint32_t kNoEntry = UINT32_MAX;

// The list a verdict's `entry` indexes; for kOk, the entries the file
// agreed with.
enum class EntryList : uint8_t {
  kReferences,  // Audit::references: the design-format entries of its name
  kExpected,    // Audit::expected: its [OURFILES] entry
  kListed,      // Audit::listed: the path-list entries of its path
  kPackage,     // none: the package that installed it vouches for it (--packages)
};

// How many entries Verdict::entries counts at most.
constexpr uint32_t kMostEntriesCounted = 255;

// The verdict on one found file: 12 bytes a file.
struct Verdict {
  uint32_t entry = kNoEntry;  // the entry judged against (see VerdictKind)
  uint32_t same_name = 1;     // found files of this name, this one included
  FieldSet differs = 0;       // DifferingField bits, for the deviations
  VerdictKind kind : 4 = VerdictKind::kUnexpected;
  EntryList list : 4 = EntryList::kReferences;  // which list `entry` indexes
  // kReferences: the reference entries of its name (ReferenceRun gives
  // them), at most kMostEntriesCounted; a renderer can tell from it how
  // many lines the file takes without reading the entries.
  uint8_t entries = 0;
};
static_assert(sizeof(Verdict) <= 12, "a verdict for every found file");

struct Audit {
  const RecordStore* store = nullptr;             // the records judged, and their details
  const FoundFile* first_found = nullptr;         // the sorted found-file list
  std::vector<const FoundFile*> found;            // the same records as an array, in list order
  std::vector<Verdict> verdicts;                  // one per found file, in list order
  std::vector<const ExpectedFile*> expected;      // sorted, as the list holds them
  std::vector<const ReferenceEntry*> references;  // sorted, as the list holds them
  std::vector<const ReferenceEntry*> listed;      // path-list entries, sorted by path
  std::vector<uint32_t> missing;                  // indexes into `listed`: entries no file has
  AuditCounts counts;                             // of every verdict and missing entry
  bool packages_read = false;                     // --packages: the database was asked

  // True when a path list is loaded: the renderers show paths.
  bool ShowsPaths() const { return !listed.empty(); }
  // The details of a found file, or null.
  std::optional<FileDetails> DetailsOf(const FoundFile& f) const {
    return store != nullptr ? store->DetailsOf(f) : std::nullopt;
  }
  // A found file's provenance (version resource, packages) or a link's
  // packages, or null.
  const ProvenanceDetails* ProvenanceOf(const FoundFile& f) const {
    const bool has = f.type == EntryType::kFile || f.type == EntryType::kLink;
    return store != nullptr && has ? store->ProvenanceOf(f) : nullptr;
  }
  // A found link's or device's special details, or null.
  const SpecialDetails* SpecialOf(const FoundFile& f) const {
    return store != nullptr && f.type != EntryType::kFile ? store->SpecialOf(f) : nullptr;
  }
};

// Judges every found file of the store's sorted lists, on `workers` (null:
// on this thread); takes the store's sorted arrays.
// With `packages_read`, the packages a path list records are judged too;
// without, the survey never asked and they are left alone.
Audit Judge(RecordStore& store, Workers* workers, bool packages_read = false);

// The found files of the store alone, judged against nothing (a snapshot).
Audit FoundAlone(RecordStore& store);

// The entries of the name a verdict against the reference entries names
// (list kReferences: kReferences, or kOk): [first, last) into
// Audit::references, in product and line order; empty for other verdicts.
struct EntryRange {
  uint32_t first = 0;
  uint32_t last = 0;
};
EntryRange ReferenceRun(const Audit& audit, const Verdict& verdict);
// The same for a verdict against the path-list entries of its path (list
// kListed: kListed, or kOk): [first, last) into Audit::listed, in list order.
EntryRange ListedRun(const Audit& audit, const Verdict& verdict);

// True if the next found file in list order has the same name: the design's
// duplicate mark.
inline bool NextHasSameName(const FoundFile& f) {
  return f.next != nullptr && f.next->name == f.name;
}

// Calls `visit(file, verdict)` for every found file in list order, from
// `first` to before `last` (indexes into Audit::found).
template <typename Visit>
void ForEachFoundIn(const Audit& audit, std::size_t first, std::size_t last, Visit visit) {
  for (std::size_t i = first; i < last; ++i) {
    if (i + kRecordsAhead < last) RecordAhead(audit.found[i + kRecordsAhead]);
    visit(*audit.found[i], audit.verdicts[i]);
  }
}

// Calls `visit(file, verdict)` for every found file in list order.
template <typename Visit>
void ForEachFound(const Audit& audit, Visit visit) {
  ForEachFoundIn(audit, 0, audit.found.size(), visit);
}
