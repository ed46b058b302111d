// The record store: appending, sorting by name, clearing, and a failed
// allocation.
#include "records/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers.h"
#include "records/sorting.h"

namespace {

// Follows `next` until null, so the list must end in a null link. Joining name and version as
// "B.EXE/2" lets a test tell records of the same name apart.
std::vector<std::string> Names(const FoundFile* head) {
  std::vector<std::string> names;
  for (; head != nullptr; head = head->next) names.push_back(head->name + "/" + head->version);
  return names;
}

class ListsTest : public StateTest {
 protected:
  // A tag longer than the version field is cut to fit and still ends in a null, as snprintf does.
  void AddFound(const char* name, const char* tag) {
    FoundFile* f = store.AppendFound();
    f->name = name;
    std::snprintf(f->version, sizeof f->version, "%s", tag);
  }
};

// The first append sets both ends; the second links itself behind the first record and moves only
// `last`.
TEST_F(ListsTest, AppendSetsHeadAndCursorTogether) {
  EXPECT_EQ(store.dirs.first, nullptr);
  Dir* a = store.AppendDir();
  EXPECT_EQ(store.dirs.first, a);
  EXPECT_EQ(store.dirs.last, a);
  Dir* b = store.AppendDir();
  EXPECT_EQ(store.dirs.first, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(store.dirs.last, b);
  EXPECT_EQ(b->next, nullptr);
}

TEST_F(ListsTest, SortingEmptyAndSingleListsChangesNothing) {
  SortFound(store, nullptr);
  EXPECT_EQ(store.found.first, nullptr);
  AddFound("ONE.EXE", "1");
  FoundFile* only = store.found.first;
  SortFound(store, nullptr);
  EXPECT_EQ(store.found.first, only);
  EXPECT_EQ(only->next, nullptr);
}

// Bytes compare as unsigned: 'Z' (0x5A) comes before 'a' (0x61), and 0xE4 comes last, where a
// signed char would put it first. The three B.EXE keep their tags in the order 2, 4, 7.
TEST_F(ListsTest, SortsByByteValueAndKeepsEqualNamesInOrder) {
  const char* names[] = {"alpha.EXE", "B.EXE", "ZETA.EXE", "B.EXE", "\xe4.EXE", "A.EXE", "B.EXE"};
  const char* tags[] = {"1", "2", "3", "4", "5", "6", "7"};
  for (int i = 0; i < 7; ++i) AddFound(names[i], tags[i]);
  SortFound(store, nullptr);
  std::vector<std::string> expected = {"A.EXE/6",    "B.EXE/2",     "B.EXE/4",   "B.EXE/7",
                                       "ZETA.EXE/3", "alpha.EXE/1", "\xe4.EXE/5"};
  EXPECT_EQ(Names(store.found.first), expected);
}

TEST_F(ListsTest, SortsReferenceEntriesStably) {
  for (int i = 0; i < 300; ++i) {
    ReferenceEntry* a = store.AppendReference();
    // 7 and 26 share no factor, so all 26 letters occur and each returns after 26 records: 0 and
    // 26 both give "A". The size records the order of appending.
    a->name = std::string(1, static_cast<char>('A' + (i * 7) % 26));
    a->size = i;
  }
  SortReferences(store, nullptr);
  int count = 0;
  for (ReferenceEntry* a = store.references.first; a != nullptr; a = a->next, ++count) {
    // The last record has no neighbour to compare with, but the loop's step still counts it.
    if (a->next == nullptr) continue;
    ASSERT_LE(a->name, a->next->name);
    if (a->name == a->next->name) {
      EXPECT_LT(a->size, a->next->size);
    }
  }
  // A sort that dropped records could still pass the order checks above; the count shows it.
  EXPECT_EQ(count, 300);
}

TEST_F(ListsTest, SortAgreesWithAStableSortForAnyLength) {
  std::vector<int> lengths = {2, 3, 63, 64, 65, 1000, 4097};
  unsigned seed = 12345;
  for (int length : lengths) {
    // Records left from the length before would turn up in `sorted`.
    Reset();
    std::vector<std::pair<std::string, int64_t>> expected;
    for (int i = 0; i < length; ++i) {
      // The fixed seed and unsigned wrap-around give the same names on every run.
      seed = seed * 1103515245u + 12345u;
      // One to three copies of a letter from a to d make only 12 different names, so the longer
      // lists must hold duplicates.
      std::string name(1 + (seed >> 8) % 3, static_cast<char>('a' + (seed >> 16) % 4));
      FoundFile* f = store.AppendFound();
      f->name = name;
      f->size = i;
      expected.emplace_back(name, i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    SortFound(store, nullptr);
    std::vector<std::pair<std::string, int64_t>> sorted;
    for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) {
      sorted.emplace_back(f->name, f->size);
    }
    EXPECT_EQ(sorted, expected) << length;
  }
}

TEST_F(ListsTest, ClearingReleasesAMillionRecordsAndLeavesTheStoreAsNew) {
  for (int i = 0; i < 1000000; ++i) store.AppendFound()->name = "F";
  store.AppendDir();
  store.AppendExpected();
  // Sorting before the clear lets the TakeSortedFound check below show that no sorted result
  // outlives the records.
  SortFound(store, nullptr);
  store.Clear();
  EXPECT_EQ(store.found.first, nullptr);
  EXPECT_EQ(store.found.last, nullptr);
  EXPECT_EQ(store.dirs.first, nullptr);
  EXPECT_EQ(store.expected.first, nullptr);
  EXPECT_EQ(store.FoundCount(), 0u);
  EXPECT_TRUE(TakeSortedFound(store).empty());
  // A `last` still pointing at a released record would break this append.
  AddFound("AGAIN.EXE", "1");
  EXPECT_EQ(Names(store.found.first), std::vector<std::string>{"AGAIN.EXE/1"});
}

// The room of records comes from the store's allocator: when it has none,
// the run ends, naming the record.
TEST(StoreTest, FailedAllocationEndsTheRunWithStatus4) {
  // The statement runs in a child process, so its exit does not end the test program; the message
  // is matched against the child's standard error.
  EXPECT_EXIT(
      {
        RecordStore store([](std::size_t) -> void* { return nullptr; });
        store.AppendReference();
      },
      ::testing::ExitedWithCode(4), "Out of memory: a reference-entry record\n");
}

}  // namespace
