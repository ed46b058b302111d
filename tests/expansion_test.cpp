// Subtree expansion: pre-order in the host's order, hidden folders left out,
// one search open at a time, trees of any depth.
#include "inputs/expansion.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "parallel/workers.h"
#include "survey_probe.h"

namespace {

using Names = std::vector<std::string>;

class SubtreeTest : public StateTest {};

Names DirPaths(const RecordStore& store) {
  Names paths;
  for (Dir* d = store.dirs.first; d != nullptr; d = d->next) paths.push_back(PathOf(*d));
  return paths;
}

// ---- Subtree expansion ----

ScriptedEntry Sub(const char* name) { return {name, EntryKind::kDirectory, 0, {}}; }
ScriptedEntry File(const char* name) { return {name, EntryKind::kFile, 0, {}}; }

// With workers the listings are read ahead, and the records come in the
// same pre-order.
TEST_F(SubtreeTest, SubtreeInPreOrderAndHostOrder) {
  for (int jobs : {1, 4}) {
    ScriptedHost host;
    host.real_host = false;
    host.listings["R\\"] = {File("F.TXT"),
                            Sub("B"),
                            Sub("A"),
                            {"H", EntryKind::kDirectory, kAttrHidden, {}},
                            {"S", EntryKind::kDirectory, kAttrSystem, {}},
                            {"L", EntryKind::kLink, 0, {}}};
    host.listings["R\\A\\"] = {Sub("A1"), Sub("A2")};
    host.listings["R\\A\\A1\\"] = {};
    host.listings["R\\B\\"] = {File("B.EXE")};
    host.listings["R\\H\\"] = {Sub("X")};
    Context run(host);
    if (jobs > 1) run.workers = std::make_unique<Workers>(jobs);
    RecordStore& store = run.store;
    store.AppendDir()->name = "FIRST";
    Dir* root = store.AppendDir();
    root->name = "R";
    AddSubDirs(run, root);  // its subtree stands directly behind it
    store.AppendDir()->name = "LAST";
    EXPECT_EQ(DirPaths(store),
              (Names{"FIRST", "R\\", "R\\B\\", "R\\A\\", "R\\A\\A1\\", "R\\A\\A2\\", "LAST"}))
        << jobs << " jobs";
    if (jobs == 1) {
      EXPECT_EQ(host.folders, (Names{"R\\", "R\\B\\", "R\\A\\", "R\\A\\A1\\", "R\\A\\A2\\"}));
      EXPECT_EQ(host.most_open_folders, 1);
    }
  }
}

TEST_F(SubtreeTest, FiveThousandLevelsWithOneFolderOpenAtATime) {
  constexpr std::size_t kDepth = 5000;
  for (int jobs : {1, 3}) {
    ScriptedHost host;
    host.real_host = false;
    // "R\" followed by one "d\" per level.
    host.listing_of = [](const std::string& path) {
      std::size_t depth = (path.size() - 2) / 2;
      std::vector<ScriptedEntry> entries;
      if (depth < kDepth) entries.push_back(Sub("d"));
      return entries;
    };
    Context run(host);
    if (jobs > 1) run.workers = std::make_unique<Workers>(jobs);
    RecordStore& store = run.store;
    store.AppendDir()->name = "R";
    AddSubDirs(run, store.dirs.first);
    std::size_t count = 0;
    std::string expected = "R\\";
    for (Dir* d = store.dirs.first; d != nullptr; d = d->next, ++count, expected += "d\\") {
      if (PathOf(*d) != expected) {
        ADD_FAILURE() << "level " << count;
        break;
      }
    }
    EXPECT_EQ(count, kDepth + 1) << jobs << " jobs";
    EXPECT_LE(host.most_open_folders, jobs) << jobs << " jobs";
  }
}

TEST_F(SubtreeTest, SubtreeOfARealFolder) {
  TempDir dir;
  dir.MkDir("R/A/A1");
  dir.MkDir("R/B");
  dir.MkDir("R/.hidden/inner");
  ASSERT_TRUE(MakeHidden(dir / "R/.hidden"));
  dir.Write("R/F.TXT", "x");
  ASSERT_TRUE(MakeLink("A", dir / "R/LINK") || !kPosixHost);
  std::string root = dir / "R";
  store.AppendDir()->name = root;
  AddSubDirs(run, store.dirs.first);
  Dir* missing = store.AppendDir();
  missing->name = dir.path() + "/missing";
  AddSubDirs(run, missing);
  Names a_first = {root + "\\", root + "\\A\\", root + "\\A\\A1\\", root + "\\B\\"};
  Names b_first = {root + "\\", root + "\\B\\", root + "\\A\\", root + "\\A\\A1\\"};
  Names paths = DirPaths(store);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths.back(), dir.path() + "/missing\\");
  paths.pop_back();
  EXPECT_TRUE(paths == a_first || paths == b_first) << testing::PrintToString(paths);
}

#ifndef _WIN32
// Builds a chain of `depth` folders named "d" below `base`, one step at a
// time, so that no path handed to the system grows with the depth.
void MakeChain(const std::string& base, int depth) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << i;
    int child = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(child, 0) << i;
    fd = child;
  }
  close(fd);
}

// Removes such a chain from the bottom up, again in single steps.
void RemoveChain(const std::string& base, int depth) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int child = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
  }
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = parent;
    if (fd >= 0) unlinkat(fd, "d", AT_REMOVEDIR);
  }
  if (fd >= 0) close(fd);
}

// The expansion goes down every level, far beyond the host's path limit,
// with far fewer file handles than levels: each folder is opened through
// its parent, and each record holds its own name only.
TEST_F(SubtreeTest, FiveThousandLevelsOnDisk) {
  constexpr int kDepth = 5000;
  TempDir dir;
  MakeChain(dir.path(), kDepth);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  store.AppendDir()->name = dir.path();
  AddSubDirs(run, store.dirs.first);
  setrlimit(RLIMIT_NOFILE, &saved);
  RemoveChain(dir.path(), kDepth);

  std::size_t count = 0;
  bool nested = store.dirs.first != nullptr && store.dirs.first->name == dir.path() + "\\";
  for (Dir* d = store.dirs.first; d != nullptr && d->next != nullptr; d = d->next, ++count) {
    nested = nested && d->next->parent == d && d->next->name == "d" && d->next->id.known;
  }
  EXPECT_TRUE(nested);
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth));
  ASSERT_NE(store.dirs.last, nullptr);
  EXPECT_GT(PathOf(*store.dirs.last).size(), static_cast<std::size_t>(PATH_MAX));
}

// The host keeps only a few folders open to open the ones below them,
// whatever the size of the tree, and none once it is told to forget them.
TEST_F(SubtreeTest, FewFoldersKeptOpen) {
  auto open_descriptors = [] { return ListFolder("/proc/self/fd").size(); };
  if (open_descriptors() == 0) GTEST_SKIP() << "no /proc/self/fd";
  TempDir dir;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) dir.MkDir("t/" + std::to_string(i) + "/" + std::to_string(j));
  }
  RealHost().ForgetFolders();
  std::size_t before = open_descriptors();
  store.AppendDir()->name = dir / "t";
  AddSubDirs(run, store.dirs.first);
  EXPECT_EQ(DirPaths(store).size(), 221u);
  EXPECT_GT(open_descriptors(), before);
  EXPECT_LE(open_descriptors(), before + 64);
  RealHost().ForgetFolders();
  EXPECT_EQ(open_descriptors(), before);
}
#endif

}  // namespace
