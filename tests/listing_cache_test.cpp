// The listing cache over a host that is neither of the real ones: the
// scripted host beneath it. What subtree expansion read is offered to the
// survey's opening of the same folder, once, and only to that folder; the
// host takes it only while the folder is unchanged.
#include "host/listing_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basics/text.h"
#include "helpers.h"
#include "inputs/expansion.h"
#include "inputs/text_lines.h"
#include "parallel/workers.h"
#include "survey/survey.h"
#include "survey_probe.h"
#include "text_files.h"

namespace {

using Offers = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

FolderId Id(uint64_t inode) { return {1, inode, true}; }
// A folder entry; inode 0: its identity unknown.
ScriptedEntry Sub(const char* name, uint64_t inode) {
  return {name, EntryKind::kDirectory, 0, inode == 0 ? FolderId{} : Id(inode)};
}
ScriptedEntry File(const char* name) { return {name, EntryKind::kFile, 0, {}}; }

Names NamesOf(std::unique_ptr<Folder> folder) {
  Names names;
  if (folder == nullptr) return names;
  for (std::size_t i = 0; i < folder->Count(); ++i) names.emplace_back(folder->Entry(i).name);
  return names;
}

class ListingCacheTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    host.real_host = false;
    host.keep_listings = true;
    host.listings["R\\"] = {Sub("A", 2), Sub("B", 3), Sub("U", 0)};
    host.listings["R\\A\\"] = {File("A.EXE")};
    host.listings["R\\B\\"] = {File("B.EXE"), File("B.DLL")};
    host.listings["R\\U\\"] = {File("U.EXE")};
    host.listings["S\\"] = {Sub("A", 4)};
    host.listings["S\\A\\"] = {File("OTHER.EXE")};
    host.file_of = [](const std::string&) -> std::unique_ptr<BinaryFile> {
      return std::make_unique<MemoryFile>("MZ");
    };
  }
  ScriptedHost host;
  FolderPlace r{nullptr, "R\\", {}};
  FolderPlace a{&r, "A", Id(2)};
  FolderPlace b{&r, "B", Id(3)};
  FolderPlace u{&r, "U", {}};  // its parent could not give its identity
  FolderPlace s{nullptr, "S\\", {}};
  FolderPlace s_a{&s, "A", Id(4)};
};

TEST_F(ListingCacheTest, KeptForTheSurveyAndTakenOnce) {
  ListingCache cache(host);
  for (const FolderPlace* place : {&r, &a, &b, &s_a}) cache.OpenToExpand(*place);
  EXPECT_TRUE(host.offered.empty());  // expansion reads every folder anew

  EXPECT_EQ(NamesOf(cache.OpenToSurvey(s_a)), Names{"OTHER.EXE"});
  EXPECT_EQ(NamesOf(cache.OpenToSurvey(a)), Names{"A.EXE"});
  EXPECT_EQ(NamesOf(cache.OpenToSurvey(a)), Names{"A.EXE"});  // read anew
  EXPECT_EQ(NamesOf(cache.OpenToSurvey(r)), (Names{"A", "B", "U"}));
  EXPECT_EQ(host.offered, (Offers{{"S\\A\\", "S\\A\\"}, {"R\\A\\", "R\\A\\"}, {"R\\", "R\\"}}));
  EXPECT_EQ(host.reused, (Names{"S\\A\\", "R\\A\\", "R\\"}));
}

// A folder that changed between the two openings is offered its old
// listing, which the host refuses: the survey sees what is there now.
TEST_F(ListingCacheTest, AChangedFolderIsReadAnew) {
  ListingCache cache(host);
  cache.OpenToExpand(b);
  host.listings["R\\B\\"] = {File("B.EXE")};
  EXPECT_EQ(NamesOf(cache.OpenToSurvey(b)), Names{"B.EXE"});
  EXPECT_EQ(host.offered, (Offers{{"R\\B\\", "R\\B\\"}}));
  EXPECT_TRUE(host.reused.empty());
}

// Nothing is offered for a folder that was not expanded, one whose listing
// the host would not give, one known neither by identity nor by a path of
// its own, and one that could not be opened.
TEST_F(ListingCacheTest, WhatIsNeverOffered) {
  ListingCache cache(host);
  cache.OpenToExpand(u);
  host.keep_listings = false;
  cache.OpenToExpand(a);
  host.keep_listings = true;
  host.unreachable["R\\B\\"] = OpenFailure::kPathTooLong;
  OpenFailure failure = OpenFailure::kNone;
  EXPECT_EQ(cache.OpenToExpand(b, &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::kPathTooLong);
  host.unreachable.clear();
  for (const FolderPlace* place : {&u, &a, &b, &s}) cache.OpenToSurvey(*place);
  EXPECT_TRUE(host.offered.empty()) << host.offered.size();
}

// Beyond the bound no more listings are kept; a listing read twice counts
// once; Clear() drops them all.
TEST_F(ListingCacheTest, BoundedAndCleared) {
  ListingCache cache(host, 3);
  cache.OpenToExpand(b);  // 2 entries
  cache.OpenToExpand(b);
  cache.OpenToExpand(r);  // 3 more: over the bound
  cache.OpenToExpand(a);  // 1 more: within it
  for (const FolderPlace* place : {&b, &r, &a}) cache.OpenToSurvey(*place);
  EXPECT_EQ(host.reused, (Names{"R\\B\\", "R\\A\\"}));

  host.ForgetCalls();
  cache.OpenToExpand(a);
  cache.Clear();
  cache.OpenToSurvey(a);
  EXPECT_TRUE(host.offered.empty());
}

// Expansion on workers and surveys on others at the same time: each kept
// listing is offered once, and only to its own folder.
TEST_F(ListingCacheTest, ManyThreadsAtOnce) {
  constexpr uint64_t kFolders = 400;
  std::vector<std::string> names;
  for (uint64_t k = 0; k < kFolders; ++k) names.push_back("D" + std::to_string(k));
  host.listings.clear();
  host.listing_of = [](const std::string& path) {
    return std::vector<ScriptedEntry>{{path.substr(2), EntryKind::kFile, 0, {}}};
  };
  std::vector<FolderPlace> places;
  for (uint64_t k = 0; k < kFolders; ++k) places.push_back({&r, names[k], Id(10 + k)});
  ListingCache cache(host);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (uint64_t k = t; k < kFolders; k += 4) cache.OpenToExpand(places[k]);
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (const FolderPlace& place : places) cache.OpenToSurvey(place);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int> offers(kFolders, 0);
  for (const auto& [path, from] : host.offered) {
    EXPECT_EQ(path, from);
    ++offers[std::stoul(path.substr(3))];
  }
  for (uint64_t k = 0; k < kFolders; ++k) EXPECT_LE(offers[k], 1) << names[k];
}

// A whole run over the scripted host: every folder the expansion read is
// read no more by the survey, with one job or several, and the host is told
// to close what it keeps open at the end; the host knows no more of the
// cache than Folder::Listing() and the listing it is offered.
TEST_F(ListingCacheTest, TheSurveyTakesWhatTheExpansionRead) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    host.ForgetCalls();
    Context run(host);
    if (jobs > 1) run.workers = std::make_unique<Workers>(jobs);
    Dir* root = run.store.AppendDir();
    root->name = "R";
    AddSubDirs(run, root);
    run.store.AppendExt()->ending = ".EXE";
    testing::internal::CaptureStderr();
    SurveyAll(run.host, run.listings, run.workers.get(), run.store, run.console, SurveyPlan{});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "....");
    std::sort(host.reused.begin(), host.reused.end());  // workers take them in any order
    EXPECT_EQ(host.reused, (Names{"R\\", "R\\A\\", "R\\B\\"}));
    EXPECT_EQ(host.offered.size(), 3u);
    EXPECT_EQ(host.forgotten, 1);
    Names found;
    for (const FoundFile* f = run.store.found.first; f != nullptr; f = f->next) {
      found.push_back(f->name);
    }
    EXPECT_EQ(found, (Names{"A.EXE", "B.EXE", "U.EXE"}));
  }
}

}  // namespace
