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
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "basics/paths.h"
#include "judge/path_order.h"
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

// The fields of mode, owner and group in which `d` differs from `l`; none
// on a host that knows no modes (Windows), all where they were not taken.
FieldSet ModeFields(const std::optional<FileDetails>& d, const ListedFile& l) {
  if (!l.has_mode || (d.has_value() && !d->has_mode)) return 0;
  if (!d.has_value()) return kDiffersMode | kDiffersOwner | kDiffersGroup;
  FieldSet differs = 0;
  if (d->mode != l.mode) differs |= kDiffersMode;
  if (d->owner != l.owner) differs |= kDiffersOwner;
  if (d->group != l.group) differs |= kDiffersGroup;
  return differs;
}

// The fields of a version resource and of the packages in which a file
// differs from an entry that holds them (the product and company names
// are recorded, not judged).
FieldSet ProvenanceFields(const ProvenanceDetails* p, const ListedFile::Provenance& l,
                          bool packages_read) {
  FieldSet differs = 0;
  const bool versions = p != nullptr && p->has_resource_versions;
  if (!l.file_version.empty() &&
      (!versions || ResourceVersionText(p->file_version) != l.file_version)) {
    differs |= kDiffersFileVersion;
  }
  if (!l.product_version.empty() &&
      (!versions || ResourceVersionText(p->product_version) != l.product_version)) {
    differs |= kDiffersProductVersion;
  }
  if (!packages_read) return differs;
  if (!l.package.empty() && (p == nullptr || p->package != l.package)) differs |= kDiffersPackage;
  if (!l.package_version.empty() && (p == nullptr || p->package_version != l.package_version)) {
    differs |= kDiffersPackageVersion;
  }
  return differs;
}

// An entry of another type differs in its type alone. A file differs in
// size, time, version and digest; a link in its target, a device in its
// numbers; every type in its mode, owner and group. A folder's time is
// recorded but not judged.
FieldSet AgainstListed(const Audit& audit, const FoundFile& f, const ReferenceEntry& r) {
  const ListedFile& l = *r.listed;
  if (f.type != l.type) return kDiffersType;
  const std::optional<FileDetails> d = audit.DetailsOf(f);
  FieldSet differs = ModeFields(d, l);
  if (f.type == EntryType::kFile) {
    if (f.size != r.size) differs |= kDiffersSize;
    if (f.mtime != l.mtime) differs |= kDiffersTime;
    if (std::strcmp(f.version, r.version) != 0) differs |= kDiffersVersion;
    if (l.has_digest && (!d.has_value() || !d->has_digest ||
                         std::memcmp(d->digest, l.digest, sizeof l.digest) != 0)) {
      differs |= kDiffersContent;
    }
    if (l.provenance != nullptr) {
      differs |= ProvenanceFields(audit.ProvenanceOf(f), *l.provenance, audit.packages_read);
    }
    return differs;
  }
  const SpecialDetails* special = audit.SpecialOf(f);
  if (f.type == EntryType::kLink && (special == nullptr || special->target != l.target)) {
    differs |= kDiffersTarget;
  }
  if (l.has_device &&
      (special == nullptr || special->major != l.major || special->minor != l.minor)) {
    differs |= kDiffersDevice;
  }
  if (f.type == EntryType::kLink && l.provenance != nullptr) {
    differs |= ProvenanceFields(audit.ProvenanceOf(f), *l.provenance, audit.packages_read);
  }
  return differs;
}

// The path-list entries of every found entry's path, found by one walk of
// the found entries in path order beside the entries, which are sorted by
// path too (bytes compared as unsigned values, both): `runs` has, for every
// found entry (by its index in name order), [first, last) into `listed`, and
// `matched` marks the entries some found entry has.
struct PathRuns {
  std::vector<EntryRange> runs;
  std::vector<char> matched;
};

PathRuns MatchByPath(const Audit& audit, const std::vector<uint32_t>& path_order) {
  const std::vector<const ReferenceEntry*>& listed = audit.listed;
  PathRuns paths;
  paths.runs.assign(audit.found.size(), EntryRange{0, 0});
  paths.matched.assign(listed.size(), 0);
  PathBuilder builder;
  std::size_t at = 0;
  for (uint32_t i : path_order) {
    const FoundFile& f = *audit.found[i];
    const std::string& path = builder.Of(f.dir, f.name);
    while (at < listed.size() && listed[at]->listed->path < path) ++at;
    std::size_t end = at;
    while (end < listed.size() && listed[end]->listed->path == path) paths.matched[end++] = 1;
    paths.runs[i] = {static_cast<uint32_t>(at), static_cast<uint32_t>(end)};
  }
  return paths;
}

template <typename Entry>
FieldSet DifferingFields(const FoundFile& f, const Entry& e, bool versions_differ) {
  FieldSet differs = 0;
  if (f.size != e.size) differs |= kDiffersSize;
  if (f.day() != e.day || f.month() != e.month || f.year() != e.year) differs |= kDiffersDate;
  if (versions_differ) differs |= kDiffersVersion;
  return differs;
}

FieldSet AgainstExpected(const FoundFile& f, const ExpectedFile& e) {
  return DifferingFields(f, e, std::strcmp(f.version, e.version) != 0);
}

FieldSet AgainstReference(const FoundFile& f, const ReferenceEntry& r) {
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

// With --packages, a file a package installed is judged against the MD5
// the package shipped too, no baseline needed: one nobody else expects is
// ok when it agrees, and every file that differs deviates in md5.
Verdict AgainstPackage(const Audit& audit, const FoundFile& f, Verdict verdict) {
  const ProvenanceDetails* p = audit.ProvenanceOf(f);
  if (p == nullptr || !p->has_shipped_md5) return verdict;
  const bool differs = !p->has_md5 || std::memcmp(p->md5, p->shipped_md5, sizeof p->md5) != 0;
  if (verdict.kind == VerdictKind::kUnexpected) {
    verdict.list = EntryList::kPackage;
    verdict.kind = differs ? VerdictKind::kPackage : VerdictKind::kOk;
  } else if (differs && verdict.kind == VerdictKind::kOk) {
    verdict.kind = VerdictKind::kPackage;
  }
  if (differs) verdict.differs |= kDiffersMd5;
  return verdict;
}

// Entries of a full survey that are no files are judged by path lists
// alone: [OURFILES] and the design's lists speak of files.
Verdict JudgeOne(const Audit& audit, const FoundFile& f, Cursor<ExpectedFile>& expected,
                 Cursor<ReferenceEntry>& references, EntryRange run) {
  const bool file = f.type == EntryType::kFile;
  uint32_t e = file ? expected.FirstNamed(f.name) : kNoEntry;
  uint32_t r = file ? references.FirstNamed(f.name) : kNoEntry;
  Verdict verdict;
  if (e == kNoEntry) {
    verdict = JudgeListed(audit, f, run, JudgeReferences(f, references.entries, r));
  } else {
    verdict.entry = e;
    verdict.list = EntryList::kExpected;
    verdict.differs = AgainstExpected(f, *expected.entries[e]);
    verdict.kind = verdict.differs == 0 ? VerdictKind::kOk : VerdictKind::kExpected;
  }
  return AgainstPackage(audit, f, verdict);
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
  if (verdict.list == EntryList::kPackage) return;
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
void JudgeChunk(Audit& audit, const PathRuns* paths, std::size_t first, std::size_t end,
                AuditCounts& counts) {
  const std::string& name = audit.found[first]->name;
  auto expected = Cursor<ExpectedFile>::StartingAt(audit.expected, name);
  auto references = Cursor<ReferenceEntry>::StartingAt(audit.references, name);
  std::size_t run_start = first;
  for (std::size_t i = first; i < end; ++i) {
    if (i + kRecordsAhead < end) RecordAhead(audit.found[i + kRecordsAhead]);
    const FoundFile& f = *audit.found[i];
    Verdict& verdict = audit.verdicts[i];
    verdict = JudgeOne(audit, f, expected, references,
                       paths != nullptr ? paths->runs[i] : EntryRange{0, 0});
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

// With a path list loaded, the outputs go by path: the found entries and
// their verdicts, judged in name order, are put in path order together.
void PutInPathOrder(Audit& audit, const std::vector<uint32_t>& order) {
  std::vector<const FoundFile*> found(order.size());
  std::vector<Verdict> verdicts(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    found[i] = audit.found[order[i]];
    verdicts[i] = audit.verdicts[order[i]];
  }
  audit.found = std::move(found);
  audit.verdicts = std::move(verdicts);
}

}  // namespace

Audit Judge(RecordStore& store, Workers* workers, bool packages_read) {
  store.SortDetails();
  Audit audit;
  audit.store = &store;
  audit.packages_read = packages_read;
  audit.first_found = store.found.first;
  audit.expected = TakeSortedExpected(store);
  SplitEntries(store, audit.references, audit.listed);
  audit.found = TakeSortedFound(store);
  audit.verdicts.resize(audit.found.size());
  std::vector<uint32_t> path_order;
  std::unique_ptr<PathRuns> paths;
  if (!audit.listed.empty()) {
    path_order = PathOrder(audit.found, workers);
    paths = std::make_unique<PathRuns>(MatchByPath(audit, path_order));
  }
  ForChunksInOrder<ChunkCounts>(
      workers, audit.found.size(), [&audit](std::size_t first) { return JudgeCut(audit, first); },
      [&audit, &paths](ChunkCounts& chunk, std::size_t first, std::size_t end) {
        JudgeChunk(audit, paths.get(), first, end, chunk.counts);
      },
      [&audit](ChunkCounts& chunk, std::size_t, std::size_t) { audit.counts.Add(chunk.counts); });
  for (uint32_t i = 0; paths != nullptr && i < audit.listed.size(); ++i) {
    if (paths->matched[i] != 0) continue;
    audit.missing.push_back(i);
    ++audit.counts.missing;
    ++audit.counts.Of(audit.listed[i]->product).missing;
    ++audit.counts.OfList(audit.listed[i]->list).missing;
  }
  audit.counts.Finish();
  if (paths != nullptr) {
    paths.reset();
    PutInPathOrder(audit, path_order);
  }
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
