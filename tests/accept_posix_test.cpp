// An accept killed at any moment (SIGKILL: nothing can be caught) leaves
// its baseline as it was or as the accept writes it, never in part.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "helpers.h"

namespace {

std::string Program(int k) {
  return "MZ program VeRsIoN=1." + std::to_string(k % 10) + std::string(100 + k % 300, '\0');
}

void MakeTree(TempDir& dir, int files) {
  for (int k = 0; k < files; ++k) {
    dir.Write("srv/d" + std::to_string(k % 40) + "/F" + std::to_string(k) + ".EXE", Program(k));
  }
}

TEST(AcceptKillTest, TheBaselineIsOldOrNewNeverPartial) {
  const char kSurvey[] = "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n";
  TempDir dir;
  MakeTree(dir, 4000);
  dir.Write("QUILLAN.INI", kSurvey);
  ASSERT_EQ(RunQuillanBinary(dir.path(), {"--snapshot", "BASE", "--digest"}).status, 0);
  dir.Write("QUILLAN.INI", std::string(kSurvey) + "[PRODUCTS]\nBASE\n");
  // Every tenth file changed: what the accept writes, from a whole run.
  for (int k = 0; k < 4000; k += 10) {
    dir.Write("srv/d" + std::to_string(k % 40) + "/F" + std::to_string(k) + ".EXE",
              Program(k) + "changed");
  }
  const std::string old_list = ReadFileBytes(dir / "BASE.QLN");
  ASSERT_EQ(RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV"}).status, 0);
  const std::string new_list = ReadFileBytes(dir / "BASE.QLN");
  ASSERT_NE(old_list, new_list);
  std::mt19937 random(7);
  int old_seen = 0, new_seen = 0;
  for (int trial = 0; trial < 24; ++trial) {
    dir.Write("BASE.QLN", old_list);
    BackgroundRun run(dir.path(), {"-q", "--accept", "BASE", "SRV"});
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    run.Signal(SIGKILL);
    std::string err;
    run.Wait(err);
    const std::string list = ReadFileBytes(dir / "BASE.QLN");
    EXPECT_TRUE(list == old_list || list == new_list) << "trial " << trial;
    ++(list == old_list ? old_seen : new_seen);
  }
  // The next run takes over what a killed one left.
  RunResult last = RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV"});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(ReadFileBytes(dir / "BASE.QLN"), new_list) << last.out << last.err;
  std::printf("killed accepts: %d left the old list, %d the new\n", old_seen, new_seen);
}

}  // namespace
