// Atomic files on the real host, with the scripted host failing each step on
// cue: a file is its target whole or not at all, an earlier target stays as
// it was until the commit, and no temporary file is ever left.
#include "host/atomic_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "host/process.h"

namespace {

using FileStep = ScriptedHost::FileStep;
using Names = std::vector<std::string>;

class AtomicFileTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir.MkDir("work");
    dir.MkDir("out");
  }
  // The folder the tests run in.
  std::string Work() const { return dir / "work"; }

  TempDir dir;
};

// True if `folder` holds a temporary file of `name`: a name that begins
// with it and a dot.
bool HoldsTemporaryOf(const std::string& folder, const std::string& name) {
  for (const std::string& entry : ListFolder(folder)) {
    if (entry.rfind("." + name + ".quillan-", 0) == 0) return true;
  }
  return false;
}

// The target may be any path: its temporary file is made in the target's
// folder, never in the current one, and is gone once the file is in place.
TEST_F(AtomicFileTest, TargetInAnyFolder) {
  struct Case {
    const char* what;
    std::string target;  // as the program names it
    const char* folder;  // where the target is, in the test's folder
    const char* name;    // its name there
  };
  const Case cases[] = {
      {"the current folder", "PLAIN.RPT", "work", "PLAIN.RPT"},
      {"relative, another folder", "../out/REL.JSON", "out", "REL.JSON"},
      {"relative with backslashes", "..\\out\\BACK.JSON", "out", "BACK.JSON"},
      {"absolute", dir / "out/ABS.HTML", "out", "ABS.HTML"},
  };
  CurrentDir here(Work());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / c.folder;
    const std::string path = folder + "/" + c.name;
    dir.Write(std::string(c.folder) + "/" + c.name, "previous\n");
    AtomicFile file(RealHost(), c.target);
    ASSERT_TRUE(file.Created());
    EXPECT_EQ(file.Target(), c.target);
    std::fputs("written\n", file.Stream());
    EXPECT_TRUE(HoldsTemporaryOf(folder, c.name));
    if (folder != Work()) {
      EXPECT_FALSE(HoldsTemporaryOf(Work(), c.name));
    }
    EXPECT_EQ(ReadFileBytes(path), "previous\n");
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(path), WithHostLineEnds("written\n"));
    EXPECT_FALSE(HoldsTemporaryOf(folder, c.name));
  }
  EXPECT_EQ(ListFolder(dir / "out"), (Names{"ABS.HTML", "BACK.JSON", "REL.JSON"}));
}

// Each step can fail: the file is then not committed, the earlier target
// stays, and its temporary file is removed when the step fails, not later.
TEST_F(AtomicFileTest, EveryStepCanFail) {
  struct Case {
    const char* what;
    std::optional<FileStep> fault;
    long capacity;  // of the disk, or -1
    bool created;
    bool finished;
  };
  const Case cases[] = {
      {"created", FileStep::kCreate, -1, false, false},
      {"written", FileStep::kWrite, -1, true, false},
      {"closed", FileStep::kClose, -1, true, false},
      {"a full disk", std::nullopt, 10, true, false},
      {"renamed", FileStep::kRename, -1, true, true},
  };
  CurrentDir here(Work());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("work/T.RPT", "previous\n");
    ScriptedHost host;
    if (c.fault.has_value()) host.file_faults["T.RPT"] = *c.fault;
    host.report_capacity = c.capacity;
    AtomicFile file(host, "T.RPT");
    EXPECT_EQ(host.temporaries, Names{"T.RPT"});
    EXPECT_EQ(file.Created(), c.created);
    EXPECT_EQ(file.Stream() != nullptr, c.created);
    if (c.created) std::fputs("more than ten bytes\n", file.Stream());
    EXPECT_EQ(file.Finish(), c.finished);
    EXPECT_EQ(file.Finish(), c.finished);  // the same answer again
    EXPECT_EQ(file.Stream(), nullptr);
    EXPECT_EQ(HoldsTemporaryOf(Work(), "T.RPT"), c.finished);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(ListFolder(Work()), Names{"T.RPT"});
    EXPECT_EQ(ReadFileBytes(dir / "work/T.RPT"), "previous\n");
  }
}

// A finished file is closed but not yet in place; an abandoned one is
// removed, also after it was finished.
TEST_F(AtomicFileTest, FinishedIsNotCommitted) {
  CurrentDir here(Work());
  dir.Write("work/T.RPT", "previous\n");
  {
    AtomicFile file(RealHost(), "T.RPT");
    std::fputs("new\n", file.Stream());
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(ReadFileBytes(dir / "work/T.RPT"), "previous\n");
    EXPECT_TRUE(HoldsTemporaryOf(Work(), "T.RPT"));
  }
  EXPECT_EQ(ListFolder(Work()), Names{"T.RPT"});
  EXPECT_EQ(ReadFileBytes(dir / "work/T.RPT"), "previous\n");

  AtomicFile file(RealHost(), "T.RPT");
  std::fputs("new\n", file.Stream());
  file.Abandon();
  EXPECT_EQ(ListFolder(Work()), Names{"T.RPT"});
  EXPECT_FALSE(file.Commit());

  AtomicFile last(RealHost(), "T.RPT");
  std::fputs("new\n", last.Stream());
  ASSERT_TRUE(last.Finish());
  EXPECT_TRUE(last.Commit());
  EXPECT_TRUE(last.Commit());  // the same answer again
  last.Abandon();              // too late: it stays
  EXPECT_EQ(ReadFileBytes(dir / "work/T.RPT"), WithHostLineEnds("new\n"));
}

// Existing::kKeep never replaces, also when the name is taken while the
// file is written; a free name is taken.
TEST_F(AtomicFileTest, KeepNeverReplaces) {
  CurrentDir here(Work());
  auto file = std::make_unique<AtomicFile>(RealHost(), "NEW.QLN", AtomicFile::Existing::kKeep);
  std::fputs("snapshot\n", file->Stream());
  dir.Write("work/NEW.QLN", "taken meanwhile\n");
  EXPECT_FALSE(file->Commit());
  file.reset();
  EXPECT_EQ(ReadFileBytes(dir / "work/NEW.QLN"), "taken meanwhile\n");
  EXPECT_EQ(ListFolder(Work()), Names{"NEW.QLN"});
  ASSERT_TRUE(RemoveFile(dir / "work/NEW.QLN"));
  file = std::make_unique<AtomicFile>(RealHost(), "NEW.QLN", AtomicFile::Existing::kKeep);
  std::fputs("snapshot\n", file->Stream());
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadFileBytes(dir / "work/NEW.QLN"), WithHostLineEnds("snapshot\n"));
}

// Files committed together: none is in place before all are finished, and
// none at all when one cannot be finished; a rename that fails leaves the
// files before it in place and those after it as they were.
TEST_F(AtomicFileTest, CommitAllTogether) {
  struct Case {
    const char* what;
    std::optional<FileStep> fault;  // of the second file
    bool committed[3];
  };
  const Case cases[] = {
      {"no fault", std::nullopt, {true, true, true}},
      {"the second not created", FileStep::kCreate, {false, false, false}},
      {"the second not written", FileStep::kWrite, {false, false, false}},
      {"the second not closed", FileStep::kClose, {false, false, false}},
      {"the second not renamed", FileStep::kRename, {true, false, false}},
  };
  const std::string targets[] = {"R.RPT", "../out/R.JSON", dir / "out/R.HTML"};
  const char* const places[] = {"work/R.RPT", "out/R.JSON", "out/R.HTML"};  // in the test's folder
  CurrentDir here(Work());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    if (c.fault.has_value()) host.file_faults[targets[1]] = *c.fault;
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<AtomicFile*> together;
    for (int i = 0; i < 3; ++i) {
      dir.Write(places[i], "previous\n");
      files.push_back(std::make_unique<AtomicFile>(host, targets[i]));
      if (files.back()->Created()) std::fputs("new\n", files.back()->Stream());
      together.push_back(files.back().get());
    }
    AtomicFile* failed = CommitAll(together);
    EXPECT_EQ(failed, c.fault.has_value() ? files[1].get() : nullptr);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFileBytes(dir / places[i]),
                c.committed[i] ? WithHostLineEnds("new\n") : "previous\n")
          << targets[i];
    }
    EXPECT_EQ(ListFolder(Work()), Names{"R.RPT"});
    EXPECT_EQ(ListFolder(dir / "out"), (Names{"R.HTML", "R.JSON"}));
  }
}

// As many files as there are slots can be armed at once; one more cannot be
// created (nothing would remove it on an interruption). RemoveNow removes
// every armed temporary file, written or finished, and leaves every target
// as it was.
TEST_F(AtomicFileTest, EveryArmedFileIsRemovedAtOnce) {
  CurrentDir here(Work());
  dir.Write("out/F0.JSON", "previous\n");
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (int i = 0; i < kArmedFiles; ++i) {
    std::string target = (i % 2 == 0 ? "../out/F" : "F") + std::to_string(i) + ".JSON";
    files.push_back(std::make_unique<AtomicFile>(RealHost(), target));
    ASSERT_TRUE(files.back()->Created()) << target;
    std::fputs("partial\n", files.back()->Stream());
    ASSERT_TRUE(files.back()->Finish());  // closed, not yet in place
  }
  AtomicFile beyond(RealHost(), "BEYOND.RPT");
  EXPECT_FALSE(beyond.Created());
  EXPECT_EQ(ListFolder(Work()).size(), static_cast<std::size_t>(kArmedFiles / 2));
  EXPECT_EQ(ListFolder(dir / "out").size(), static_cast<std::size_t>(kArmedFiles / 2 + 1));
  RemoveNow();
  EXPECT_EQ(ListFolder(Work()), Names{});
  EXPECT_EQ(ListFolder(dir / "out"), Names{"F0.JSON"});
  EXPECT_EQ(ReadFileBytes(dir / "out/F0.JSON"), "previous\n");
  files.clear();
  // Every slot is free again.
  AtomicFile again(RealHost(), "AGAIN.RPT");
  EXPECT_TRUE(again.Created());
}

}  // namespace
