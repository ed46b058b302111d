// The judge: verdicts as data, read back without any renderer.
#include "judge/judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "records/sorting.h"
#include "rows.h"

namespace {

// Judging is a second step after sorting, so a case appends its records to the store in whatever
// order it likes and calls Judged() last; anything appended after that call is not in the returned
// Audit.
class JudgeTest : public StateTest {
 protected:
  Audit Judged() {
    SortFound(store, nullptr);
    SortExpected(store, nullptr);
    SortReferences(store, nullptr);
    return Judge(store, nullptr);
  }
};

// One found file against the lists a case builds: its verdict's kind, the
// name and size of the entry it names, and the fields that differ.
TEST_F(JudgeTest, KindsEntriesAndDifferingFields) {
  struct Case {
    const char* what;
    void (*lists)(RecordStore& store);
    VerdictKind kind;
    int64_t entry_size;  // -1: no entry
    // Bits joined with |, as in kDiffersSize | kDiffersVersion; 0 where nothing differs or there
    // is no entry to compare with.
    FieldSet differs;
  } cases[] = {
      {"nobody expects it", [](RecordStore&) {}, VerdictKind::kUnexpected, -1, 0},
      {"agrees with [OURFILES]",
       [](RecordStore& store) { Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.20"); },
       VerdictKind::kOk, 840, 0},
      {"size and version differ from [OURFILES]",
       [](RecordStore& store) { Expected(store, "TOOL.EXE", 841, 5, 9, 94, "1.21"); },
       VerdictKind::kExpected, 841, kDiffersSize | kDiffersVersion},
      {"only the first [OURFILES] entry of the name counts",
       [](RecordStore& store) {
         // The second entry agrees with the found 840 in everything, yet the verdict must name the
         // entry of size 1, so sorting has to keep entries of one name in their order.
         Expected(store, "TOOL.EXE", 1, 5, 9, 94, "1.20");
         Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
       },
       VerdictKind::kExpected, 1, kDiffersSize},
      {"[OURFILES] wins over an agreeing reference entry",
       [](RecordStore& store) {
         Expected(store, "TOOL.EXE", 1, 5, 9, 94, "1.20");
         Reference(store, "TOOL.EXE", 840, 5, 9, 94, "1.20", "BASE");
       },
       VerdictKind::kExpected, 1, kDiffersSize},
      {"the second reference entry agrees",
       [](RecordStore& store) {
         Reference(store, "TOOL.EXE", 1, 5, 9, 94, "1.20", "BASE");
         Reference(store, "TOOL.EXE", 840, 5, 9, 94, "1.20", "EXTRA");
       },
       VerdictKind::kOk, 840, 0},  // the entry it agrees with
      {"no reference entry agrees: the first of the run, its date differs",
       [](RecordStore& store) {
         // The two entries differ in different fields: the first has day 6 against 5, the second
         // size 2 against 840. Naming size 840 with kDiffersDate alone proves that the first was
         // taken.
         Reference(store, "TOOL.EXE", 840, 6, 9, 94, "1.20", "BASE");
         Reference(store, "TOOL.EXE", 2, 5, 9, 94, "1.20", "EXTRA");
       },
       VerdictKind::kReferences, 840, kDiffersDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the fixture's store; without this the entries of earlier cases would take
    // part in the verdict.
    Reset();
    c.lists(store);
    Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
    Audit audit = Judged();
    ASSERT_EQ(audit.verdicts.size(), 1u);
    const Verdict& v = audit.verdicts[0];
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.differs, c.differs);
    EXPECT_EQ(audit.counts.NotOk(), c.kind == VerdictKind::kOk ? 0 : 1);
    // v.entry is an index into audit.expected or audit.references, and kOk does not tell which. No
    // agreeing case fills both lists, so a non-empty expected list settles it. kNoEntry must be
    // ruled out before indexing.
    if (c.entry_size < 0) {
      EXPECT_EQ(v.entry, kNoEntry);
    } else if (c.kind == VerdictKind::kExpected ||
               (c.kind == VerdictKind::kOk && store.expected.first != nullptr)) {
      EXPECT_EQ(audit.expected[v.entry]->size, c.entry_size);
    } else {
      EXPECT_EQ(audit.references[v.entry]->size, c.entry_size);
    }
  }
}

TEST_F(JudgeTest, ReferenceRunsAndSameNameCounts) {
  Reference(store, "A.DLL", 1, 1, 1, 95, "1.00", "P");
  Reference(store, "B.DLL", 1, 1, 1, 95, "1.00", "P");
  Reference(store, "B.DLL", 2, 1, 1, 95, "1.00", "Q");
  Reference(store, "C.DLL", 1, 1, 1, 95, "1.00", "P");
  // Size 9 agrees with neither reference entry of B.DLL (1 and 2), so all three files deviate and
  // NotOk() is 3; A.DLL agrees.
  for (int i = 0; i < 3; ++i) Found(store, "B.DLL", 9, 1, 1, 95, "1.00");
  Found(store, "A.DLL", 1, 1, 1, 95, "1.00");
  Audit audit = Judged();
  std::vector<uint32_t> same;
  for (const Verdict& v : audit.verdicts) same.push_back(v.same_name);
  // Verdicts follow the sorted files: A.DLL, appended last, comes first with 1, and each B.DLL
  // carries the count of all three.
  EXPECT_EQ(same, (std::vector<uint32_t>{1, 3, 3, 3}));
  const Verdict& b = audit.verdicts[1];
  ASSERT_EQ(b.kind, VerdictKind::kReferences);
  EntryRange run = ReferenceRun(audit, b);
  // The range is half open: last is one past the final B.DLL entry, so P and Q give 2 and C.DLL
  // stays out.
  EXPECT_EQ(run.last - run.first, 2u);
  EXPECT_EQ(audit.references[run.first]->product, std::string("P"));
  EXPECT_EQ(audit.counts.NotOk(), 3);
}

TEST_F(JudgeTest, AFileWithoutVersionAgreesWithAnyVersion) {
  Reference(store, "NOVER.DLL", 15, 5, 9, 94, "9.99", "BASE");
  Found(store, "NOVER.DLL", 15, 5, 9, 94, "    ");
  EXPECT_EQ(Judged().verdicts[0].kind, VerdictKind::kOk);
}

// Verdicts belong to found files: an expected entry that no file has yields none and does not
// count in NotOk().
TEST_F(JudgeTest, NoFilesNoVerdicts) {
  Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Audit audit = Judged();
  EXPECT_TRUE(audit.verdicts.empty());
  EXPECT_EQ(audit.counts.NotOk(), 0);
}

}  // namespace
