// The judge. The found files come sorted by name; two cursors go along with
// them through the sorted expected-file and reference lists, only ever
// forward, each to the first entry whose name is not less than the name of
// the found file at hand. An [OURFILES] entry of the name takes precedence:
// only the first of its name counts, and the reference entries are then not
// consulted. Otherwise the file is ok when any reference entry of its name
// agrees with it; a found file without a version agrees with any version.
//
// Path-list entries are looked up by the found file's path. Such an entry
// agrees when size, time (to the second) and version are the file's, and
// digest and mode too where the entry has them; a file whose digest could
// not be taken agrees with no entry that has one. Every entry of a path no
// found file has is missing.
#include "judge/judge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "basics/paths.h"
#include "parallel/ordered_chunks.h"
#include "records/sorting.h"

namespace {

// The design-format entries of a list and its path-list entries (sorted by
// path, entries of one path in list order).
void SplitEntries(RecordStore& store, std::vector<const ReferenceEntry*>& design,
                  std::vector<const ReferenceEntry*>& listed) {
  // The design-format entries stay where they are in the array of all,
  // closed up: no second array of every entry.
  design = TakeSortedReferences(store);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < design.size(); ++i) {
    if (i + kRecordsAhead < design.size()) RecordAhead(design[i + kRecordsAhead]);
    if (design[i]->listed != nullptr) {
      listed.push_back(design[i]);
    } else {
      design[kept++] = design[i];
    }
  }
  design.resize(kept);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ReferenceEntry* a, const ReferenceEntry* b) {
                     return a->listed->path < b->listed->path;
                   });
}

uint8_t AgainstListed(const Audit& audit, const FoundFile& f, const ReferenceEntry& r) {
  const ListedFile& l = *r.listed;
  const FileDetails* d = audit.DetailsOf(f);
  uint8_t differs = 0;
  if (f.size != r.size) differs |= kDiffersSize;
  if (f.mtime != l.mtime) differs |= kDiffersTime;
  if (std::strcmp(f.version, r.version) != 0) differs |= kDiffersVersion;
  if (l.has_digest &&
      (d == nullptr || !d->has_digest || std::memcmp(d->digest, l.digest, sizeof l.digest) != 0)) {
    differs |= kDiffersContent;
  }
  // A host that knows no modes (Windows) has none to compare.
  bool mode_known = d != nullptr && d->has_mode;
  bool no_modes_here = d != nullptr && !d->has_mode;
  if (l.has_mode && !no_modes_here &&
      (!mode_known || d->mode != l.mode || d->owner != l.owner || d->group != l.group)) {
    differs |= kDiffersMode;
  }
  return differs;
}

// The path-list entries of every path: the first index of its run in the
// sorted `listed`, and which entries a found file has.
// Found files are judged on several threads at once: an entry is marked
// found by whichever thread finds it.
class PathIndex {
 public:
  explicit PathIndex(const std::vector<const ReferenceEntry*>& listed)
      : listed_(listed), matched_(new std::atomic<bool>[listed.size()]) {
    for (uint32_t i = 0; i < listed.size(); ++i) {
      first_.emplace(listed[i]->listed->path, i);
      matched_[i].store(false, std::memory_order_relaxed);
    }
  }

  // The run of entries of `path`: [first, last), empty when there is none;
  // they are marked found.
  EntryRange Find(const std::string& path) const {
    auto at = first_.find(path);
    if (at == first_.end()) return {0, 0};
    EntryRange run{at->second, at->second};
    while (run.last < listed_.size() && listed_[run.last]->listed->path == path) {
      matched_[run.last++].store(true, std::memory_order_relaxed);
    }
    return run;
  }

  // Once every file is judged (the judging threads' results are taken).
  bool Matched(uint32_t i) const { return matched_[i].load(std::memory_order_relaxed); }

 private:
  const std::vector<const ReferenceEntry*>& listed_;
  std::unordered_map<std::string_view, uint32_t> first_;  // emplace keeps the first
  std::unique_ptr<std::atomic<bool>[]> matched_;
};

template <typename Entry>
uint8_t DifferingFields(const FoundFile& f, const Entry& e, bool versions_differ) {
  uint8_t differs = 0;
  if (f.size != e.size) differs |= kDiffersSize;
  if (f.day() != e.day || f.month() != e.month || f.year() != e.year) differs |= kDiffersDate;
  if (versions_differ) differs |= kDiffersVersion;
  return differs;
}

uint8_t AgainstExpected(const FoundFile& f, const ExpectedFile& e) {
  return DifferingFields(f, e, std::strcmp(f.version, e.version) != 0);
}

uint8_t AgainstReference(const FoundFile& f, const ReferenceEntry& r) {
  bool versions_differ =
      std::strcmp(r.version, f.version) != 0 && std::strcmp(f.version, kNoVersion) != 0;
  return DifferingFields(f, r, versions_differ);
}

// A walk's position in one sorted list of entries.
template <typename Entry>
struct Cursor {
  const std::vector<const Entry*>& entries;
  uint32_t at = 0;

  // The cursor of a walk that starts at the found file named `name`.
  static Cursor StartingAt(const std::vector<const Entry*>& entries, const std::string& name) {
    auto first = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const Entry* e, const std::string& n) { return e->name.compare(n) < 0; });
    return Cursor{entries, static_cast<uint32_t>(first - entries.begin())};
  }

  // Moves on to the first entry whose name is not less than `name`; returns
  // its index if it has `name`, else kNoEntry.
  uint32_t FirstNamed(const std::string& name) {
    while (at < entries.size() && entries[at]->name.compare(name) < 0) {
      ++at;
      if (at + kRecordsAhead < entries.size()) RecordAhead(entries[at + kRecordsAhead]);
    }
    return at < entries.size() && entries[at]->name == name ? at : kNoEntry;
  }
};

Verdict JudgeReferences(const FoundFile& f, const std::vector<const ReferenceEntry*>& references,
                        uint32_t first) {
  Verdict verdict;
  if (first == kNoEntry) return verdict;  // kUnexpected
  verdict.entry = first;
  uint32_t i = first;
  for (; i < references.size() && references[i]->name == f.name; ++i) {
    if (AgainstReference(f, *references[i]) == 0) {
      verdict.kind = VerdictKind::kOk;
      verdict.entry = i;
      return verdict;
    }
  }
  verdict.kind = VerdictKind::kReferences;
  verdict.differs = AgainstReference(f, *references[first]);
  verdict.entries = static_cast<uint8_t>(std::min<uint32_t>(i - first, kMostEntriesCounted));
  return verdict;
}

// The verdict of a file that has path-list entries `run`, after the design's
// entries of its name gave `design`.
Verdict JudgeListed(const Audit& audit, const FoundFile& f, EntryRange run, const Verdict& design) {
  const std::vector<const ReferenceEntry*>& listed = audit.listed;
  if (run.first == run.last || design.kind == VerdictKind::kOk) return design;
  Verdict verdict;
  verdict.entry = run.first;
  verdict.list = EntryList::kListed;
  for (uint32_t i = run.first; i < run.last; ++i) {
    if (AgainstListed(audit, f, *listed[i]) == 0) {
      verdict.kind = VerdictKind::kOk;
      verdict.entry = i;
      return verdict;
    }
  }
  verdict.kind = VerdictKind::kListed;
  verdict.differs = AgainstListed(audit, f, *listed[run.first]);
  return verdict;
}

Verdict JudgeOne(const Audit& audit, const FoundFile& f, Cursor<ExpectedFile>& expected,
                 Cursor<ReferenceEntry>& references, const PathIndex* paths) {
  uint32_t e = expected.FirstNamed(f.name);
  uint32_t r = references.FirstNamed(f.name);
  EntryRange run = paths != nullptr ? paths->Find(MatchPathOf(f)) : EntryRange{0, 0};
  if (e == kNoEntry) return JudgeListed(audit, f, run, JudgeReferences(f, references.entries, r));
  Verdict verdict;
  verdict.entry = e;
  verdict.list = EntryList::kExpected;
  verdict.differs = AgainstExpected(f, *expected.entries[e]);
  verdict.kind = verdict.differs == 0 ? VerdictKind::kOk : VerdictKind::kExpected;
  return verdict;
}

// The found files are judged in chunks on the run's workers, each chunk
// with cursors of its own; a chunk ends with a run of names, so that every
// run of found files of one name is counted by one chunk.
constexpr std::size_t kJudgeChunk = 4096;

// The counts of one chunk.
struct ChunkCounts {
  AuditCounts counts;
  void Clear() { counts = AuditCounts{}; }
};

void Count(AuditCounts& counts, const Audit& audit, const Verdict& verdict) {
  ++counts.files;
  bool ok = verdict.kind == VerdictKind::kOk;
  if (verdict.kind == VerdictKind::kUnexpected) {
    ++counts.unexpected;
    return;
  }
  ++(ok ? counts.ok : counts.deviates);
  if (verdict.list == EntryList::kExpected) {
    ++(ok ? counts.ourfiles_ok : counts.ourfiles_deviates);
  } else {
    const std::vector<const ReferenceEntry*>& entries =
        verdict.list == EntryList::kListed ? audit.listed : audit.references;
    const ReferenceEntry& entry = *entries[verdict.entry];
    ProductCounts& product = counts.Of(entry.product);
    ++(ok ? product.ok : product.deviates);
    ListCounts& list = counts.OfList(entry.list);
    ++(ok ? list.ok : list.deviates);
  }
}

// Judges found files [first, end), a whole number of runs of names, into
// their verdicts. Touches nothing but those verdicts (and marks path-list
// entries found).
void JudgeChunk(Audit& audit, const PathIndex* paths, std::size_t first, std::size_t end,
                AuditCounts& counts) {
  const std::string& name = audit.found[first]->name;
  auto expected = Cursor<ExpectedFile>::StartingAt(audit.expected, name);
  auto references = Cursor<ReferenceEntry>::StartingAt(audit.references, name);
  std::size_t run_start = first;
  for (std::size_t i = first; i < end; ++i) {
    if (i + kRecordsAhead < end) RecordAhead(audit.found[i + kRecordsAhead]);
    const FoundFile& f = *audit.found[i];
    Verdict& verdict = audit.verdicts[i];
    verdict = JudgeOne(audit, f, expected, references, paths);
    Count(counts, audit, verdict);
    if (i + 1 == end || audit.found[i + 1]->name != f.name) {
      uint32_t length = static_cast<uint32_t>(i + 1 - run_start);
      for (std::size_t k = run_start; k <= i; ++k) audit.verdicts[k].same_name = length;
      run_start = i + 1;
    }
  }
}

// Where the chunk from `first` on ends: after kJudgeChunk files, and then
// after the last file of the name at hand.
ChunkCut JudgeCut(const Audit& audit, std::size_t first) {
  const std::size_t count = audit.found.size();
  std::size_t end = std::min(count, first + kJudgeChunk);
  while (end < count && audit.found[end]->name == audit.found[end - 1]->name) ++end;
  return {end, end - first};
}

}  // namespace

Audit Judge(RecordStore& store, Workers* workers) {
  store.SortDetails();
  Audit audit;
  audit.store = &store;
  audit.first_found = store.found.first;
  audit.expected = TakeSortedExpected(store);
  SplitEntries(store, audit.references, audit.listed);
  std::unique_ptr<PathIndex> paths;
  if (!audit.listed.empty()) paths = std::make_unique<PathIndex>(audit.listed);
  audit.found = TakeSortedFound(store);
  audit.verdicts.resize(audit.found.size());
  ForChunksInOrder<ChunkCounts>(
      workers, audit.found.size(), [&audit](std::size_t first) { return JudgeCut(audit, first); },
      [&audit, &paths](ChunkCounts& chunk, std::size_t first, std::size_t end) {
        JudgeChunk(audit, paths.get(), first, end, chunk.counts);
      },
      [&audit](ChunkCounts& chunk, std::size_t, std::size_t) { audit.counts.Add(chunk.counts); });
  for (uint32_t i = 0; paths != nullptr && i < audit.listed.size(); ++i) {
    if (paths->Matched(i)) continue;
    audit.missing.push_back(i);
    ++audit.counts.missing;
    ++audit.counts.Of(audit.listed[i]->product).missing;
    ++audit.counts.OfList(audit.listed[i]->list).missing;
  }
  audit.counts.Finish();
  return audit;
}

Audit FoundAlone(RecordStore& store) {
  store.SortDetails();
  Audit audit;
  audit.store = &store;
  audit.first_found = store.found.first;
  return audit;
}

EntryRange ListedRun(const Audit& audit, const Verdict& verdict) {
  if (verdict.entry == kNoEntry || verdict.list != EntryList::kListed) return {0, 0};
  EntryRange run{verdict.entry, verdict.entry};
  const std::string& path = audit.listed[verdict.entry]->listed->path;
  while (run.first > 0 && audit.listed[run.first - 1]->listed->path == path) --run.first;
  while (run.last < audit.listed.size() && audit.listed[run.last]->listed->path == path) {
    ++run.last;
  }
  return run;
}

EntryRange ReferenceRun(const Audit& audit, const Verdict& verdict) {
  if (verdict.entry == kNoEntry || verdict.list != EntryList::kReferences) return {0, 0};
  EntryRange run{verdict.entry, verdict.entry};
  const std::string& name = audit.references[verdict.entry]->name;
  while (run.first > 0 && audit.references[run.first - 1]->name == name) --run.first;
  while (run.last < audit.references.size() && audit.references[run.last]->name == name) {
    ++run.last;
  }
  return run;
}
