/*
 * Exercises the linked record lists that hang on global head and tail pointers: appending, stable
 * sorting by name, releasing, resetting, and the end of the run when a record cannot be had. Most
 * tests append records, give each a mark of its age in another field, sort, and walk the next
 * pointers from the head. The lists and settings are global, so a test counts on finding them at
 * their start values, and a test that needs several fresh lists calls ResetState() in between.
 */
#include "records/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "basics/date.h"
#include "helpers.h"
#include "parallel/workers.h"

namespace {

class ListsTest : public StateTest {};

// Joins name and version, since the version holds the tag that tells records of equal names apart.
std::vector<std::string> Names(const FoundFile* head) {
  std::vector<std::string> names;
  for (; head != nullptr; head = head->next) names.push_back(head->name + "/" + head->version);
  return names;
}

void AddFound(const char* name, const char* tag) {
  FoundFile* f = AppendFound();
  f->name = name;
  std::snprintf(f->version, sizeof f->version, "%s", tag);
}

TEST_F(ListsTest, AppendSetsHeadAndCursorTogether) {
  EXPECT_EQ(FirstDir, nullptr);
  Dir* a = AppendDir();
  EXPECT_EQ(FirstDir, a);
  EXPECT_EQ(LastDir, a);
  Dir* b = AppendDir();
  EXPECT_EQ(FirstDir, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(LastDir, b);
  EXPECT_EQ(b->next, nullptr);
}

TEST_F(ListsTest, SortingEmptyAndSingleListsChangesNothing) {
  SortFound(FirstFound);
  EXPECT_EQ(FirstFound, nullptr);
  AddFound("ONE.EXE", "1");
  FoundFile* only = FirstFound;
  SortFound(FirstFound);
  EXPECT_EQ(FirstFound, only);
  EXPECT_EQ(only->next, nullptr);
}

// Bytes compare as unsigned: capitals come before small letters, and \xe4 (228) comes last, where
// a signed char would put it first. The tags number the records as appended, so B.EXE must read 2,
// 4, 7.
TEST_F(ListsTest, SortsByByteValueAndKeepsEqualNamesInOrder) {
  const char* names[] = {"alpha.EXE", "B.EXE", "ZETA.EXE", "B.EXE", "\xe4.EXE", "A.EXE", "B.EXE"};
  const char* tags[] = {"1", "2", "3", "4", "5", "6", "7"};
  for (int i = 0; i < 7; ++i) AddFound(names[i], tags[i]);
  SortFound(FirstFound);
  std::vector<std::string> expected = {"A.EXE/6",    "B.EXE/2",     "B.EXE/4",   "B.EXE/7",
                                       "ZETA.EXE/3", "alpha.EXE/1", "\xe4.EXE/5"};
  EXPECT_EQ(Names(FirstFound), expected);
}

TEST_F(ListsTest, SortsReferenceEntriesStably) {
  for (int i = 0; i < 300; ++i) {
    ReferenceEntry* a = AppendReference();
    // 7 and 26 share no factor, so the names run through all 26 letters and repeat every 26
    // records: 0 and 26 are both A. The size keeps the order of appending.
    a->name = std::string(1, static_cast<char>('A' + (i * 7) % 26));
    a->size = i;
  }
  SortReferences(FirstReference);
  int count = 0;
  for (ReferenceEntry* a = FirstReference; a != nullptr; a = a->next, ++count) {
    // The last record has no successor to compare with; continue still runs the loop's ++count, so
    // it is counted.
    if (a->next == nullptr) continue;
    ASSERT_LE(a->name, a->next->name);
    if (a->name == a->next->name) {
      EXPECT_LT(a->size, a->next->size);
    }
  }
  EXPECT_EQ(count, 300);
}

TEST_F(ListsTest, SortAgreesWithAStableSortForAnyLength) {
  std::vector<int> lengths = {2, 3, 63, 64, 65, 1000, 4097};
  unsigned seed = 12345;
  for (int length : lengths) {
    ResetState();
    std::vector<std::pair<std::string, int64_t>> expected;
    for (int i = 0; i < length; ++i) {
      // A fixed seed and wrapping unsigned arithmetic give the same names on every run. One to
      // three copies of a letter from a to d make only 12 names, so longer lists are full of ties.
      seed = seed * 1103515245u + 12345u;
      std::string name(1 + (seed >> 8) % 3, static_cast<char>('a' + (seed >> 16) % 4));
      FoundFile* f = AppendFound();
      f->name = name;
      f->size = i;
      expected.emplace_back(name, i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    SortFound(FirstFound);
    std::vector<std::pair<std::string, int64_t>> sorted;
    for (const FoundFile* f = FirstFound; f != nullptr; f = f->next) {
      sorted.emplace_back(f->name, f->size);
    }
    EXPECT_EQ(sorted, expected) << length;
  }
}

// Releasing each record from within its predecessor would nest a million calls and exhaust the
// stack.
TEST_F(ListsTest, ReleasesAMillionRecordsWithoutRecursion) {
  for (int i = 0; i < 1000000; ++i) AppendFound();
  ReleaseFound();
  EXPECT_EQ(FirstFound, nullptr);
  EXPECT_EQ(LastFound, nullptr);
}

TEST_F(ListsTest, ResetRestoresTheStartValues) {
  AppendExpected();
  PageLength = 10;
  std::snprintf(DateFormat, sizeof DateFormat, "%s", "MM/DD/YY");
  Workers workers(0);
  // The Workers object lives only in this test, so the reset must drop the global pointer to it.
  SetWorkers(&workers, true);
  InjectFault(Fault::kRecord, 1);
  ResetState();
  EXPECT_EQ(FirstExpected, nullptr);
  EXPECT_EQ(PageLength, 63);
  EXPECT_STREQ(DateFormat, "DD.MM.YY");
  EXPECT_EQ(TheWorkers(), nullptr);
  EXPECT_FALSE(FaultNow(Fault::kRecord));
}

TEST_F(ListsTest, FailedAllocationEndsTheRunWithStatus4) {
  // The statement runs in a child process, so neither the exit nor the armed fault reaches the
  // tests that follow.
  EXPECT_EXIT(
      {
        InjectFault(Fault::kRecord, 2);
        AppendReference();
        AppendReference();
      },
      ::testing::ExitedWithCode(4), "Out of memory: a reference-entry record\n");
}

}  // namespace
