// The judge. The found files come sorted by name; two cursors go along with
// them through the sorted expected-file and reference lists, only ever
// forward, each to the first entry whose name is not less than the name of
// the found file at hand. An [OURFILES] entry of the name takes precedence:
// only the first of its name counts, and the reference entries are then not
// consulted. Otherwise the file is ok when any reference entry of its name
// agrees with it; a found file without a version agrees with any version.
#include "judge.h"

#include <cstring>
#include <string>

namespace {

const char kNoVersion[] = "    ";

template <typename Entry>
std::vector<const Entry*> Sorted(const Entry* head) {
  std::vector<const Entry*> entries;
  for (const Entry* e = head; e != nullptr; e = e->next) entries.push_back(e);
  return entries;
}

template <typename Entry>
uint8_t DifferingFields(const FoundFile& f, const Entry& e, bool versions_differ) {
  uint8_t differs = 0;
  if (f.size != e.size) differs |= kDiffersSize;
  if (f.day != e.day || f.month != e.month || f.year != e.year) differs |= kDiffersDate;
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

  // Moves on to the first entry whose name is not less than `name`; returns
  // its index if it has `name`, else kNoEntry.
  uint32_t FirstNamed(const std::string& name) {
    while (at < entries.size() && entries[at]->name.compare(name) < 0) ++at;
    return at < entries.size() && entries[at]->name == name ? at : kNoEntry;
  }
};

Verdict JudgeReferences(const FoundFile& f, const std::vector<const ReferenceEntry*>& references,
                        uint32_t first) {
  Verdict verdict;
  if (first == kNoEntry) return verdict;  // kUnexpected
  verdict.entry = first;
  for (uint32_t i = first; i < references.size() && references[i]->name == f.name; ++i) {
    if (AgainstReference(f, *references[i]) == 0) {
      verdict.kind = VerdictKind::kOk;
      verdict.entry = i;
      return verdict;
    }
  }
  verdict.kind = VerdictKind::kReferences;
  verdict.differs = AgainstReference(f, *references[first]);
  return verdict;
}

Verdict JudgeOne(const FoundFile& f, Cursor<ExpectedFile>& expected,
                 Cursor<ReferenceEntry>& references) {
  uint32_t e = expected.FirstNamed(f.name);
  uint32_t r = references.FirstNamed(f.name);
  if (e == kNoEntry) return JudgeReferences(f, references.entries, r);
  Verdict verdict;
  verdict.entry = e;
  verdict.from_expected = true;
  verdict.differs = AgainstExpected(f, *expected.entries[e]);
  verdict.kind = verdict.differs == 0 ? VerdictKind::kOk : VerdictKind::kExpected;
  return verdict;
}

// The number of found files of each name, on every verdict of the name.
void CountSameNames(const FoundFile* found, std::vector<Verdict>& verdicts) {
  std::size_t start = 0, i = 0;
  for (const FoundFile* f = found; f != nullptr; f = f->next, ++i) {
    if (f->next != nullptr && f->next->name == f->name) continue;
    for (std::size_t k = start; k <= i; ++k)
      verdicts[k].same_name = static_cast<uint32_t>(i + 1 - start);
    start = i + 1;
  }
}

}  // namespace

Audit Judge(const FoundFile* found, const ExpectedFile* expected,
            const ReferenceEntry* references) {
  Audit audit;
  audit.first_found = found;
  audit.expected = Sorted(expected);
  audit.references = Sorted(references);
  std::size_t count = 0;
  for (const FoundFile* f = found; f != nullptr; f = f->next) ++count;
  audit.verdicts.reserve(count);
  Cursor<ExpectedFile> expected_cursor{audit.expected};
  Cursor<ReferenceEntry> reference_cursor{audit.references};
  for (const FoundFile* f = found; f != nullptr; f = f->next) {
    Verdict verdict = JudgeOne(*f, expected_cursor, reference_cursor);
    if (verdict.kind != VerdictKind::kOk) ++audit.not_ok;
    audit.verdicts.push_back(verdict);
  }
  CountSameNames(found, audit.verdicts);
  audit.not_ok += static_cast<long>(audit.missing.size());
  return audit;
}

Audit JudgeLists() { return Judge(FirstFound, FirstExpected, FirstReference); }

EntryRange ReferenceRun(const Audit& audit, const Verdict& verdict) {
  if (verdict.entry == kNoEntry || verdict.from_expected) return {0, 0};
  EntryRange run{verdict.entry, verdict.entry};
  const std::string& name = audit.references[verdict.entry]->name;
  while (run.first > 0 && audit.references[run.first - 1]->name == name) --run.first;
  while (run.last < audit.references.size() && audit.references[run.last]->name == name) {
    ++run.last;
  }
  return run;
}
