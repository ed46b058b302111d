// The run's workers: a default pool grows for folders on a server, a fixed
// one (--jobs) never does; they give room back when an allocation fails.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "survey/survey.h"

namespace {

// A host on which the folders below "remote" lie on a server.
class ShareHost : public ScriptedHost {
 public:
  bool IsRemote(const std::string& path) override { return path.rfind("remote", 0) == 0; }
};

TEST(WorkersTest, DefaultPoolGrowsForFoldersOnAServer) {
  struct Case {
    const char* path;
    bool may_grow;  // no --jobs
    int threads;    // after a survey
  };
  const Case cases[] = {
      {"local\\", true, 2},
      {"remote\\share\\", true, kRemoteJobs},
      {"remote\\share\\", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.may_grow ? ", default jobs" : ", --jobs 2"));
    ShareHost host;
    host.real_host = false;
    Context run(host);
    run.workers = std::make_unique<Workers>(2);
    run.store.AppendDir()->name = c.path;
    SurveyPlan plan;
    plan.may_grow = c.may_grow;
    for (int twice = 0; twice < 2; ++twice) {  // once grown, it stays so
      SurveyAll(run.host, run.listings, run.workers.get(), run.store, run.console, plan);
      EXPECT_EQ(run.workers->threads(), c.threads);
    }
  }
}

// Room asked of the workers after a failed allocation: a thread ends for
// each ask, never the last one, and the pool starts none again; the jobs
// queued still run.
TEST(WorkersTest, GiveRoomBackThreadByThreadDownToOne) {
  Workers workers(4);
  ASSERT_EQ(workers.threads(), 4);
  for (int left = 3; left >= 1; --left) {
    EXPECT_TRUE(RoomGivenBack());
    EXPECT_EQ(workers.threads(), left);
  }
  EXPECT_FALSE(RoomGivenBack());
  EXPECT_EQ(workers.threads(), 1);
  workers.Grow(4);
  EXPECT_EQ(workers.threads(), 1);
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i) workers.Post([&ran] { ++ran; });
  while (ran.load() < 100) std::this_thread::yield();
}

// Every thread busy: an ask waits for one to end its job; a thread that
// asks itself cannot end meanwhile, and with no other it gets nothing.
TEST(WorkersTest, BusyThreadsGiveRoomBackOnceTheirJobEnds) {
  Workers workers(2);
  ASSERT_EQ(workers.threads(), 2);
  std::atomic<bool> release{false};
  std::atomic<int> asked{-1};
  workers.Post([&] {
    while (!release.load()) std::this_thread::yield();
  });
  workers.Post([&] { asked = RoomGivenBack() ? 1 : 0; });
  while (asked.load() < 0) {
    release = true;  // the other job ends, and its thread with it
    std::this_thread::yield();
  }
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(workers.threads(), 1);
  asked = -1;
  workers.Post([&] { asked = RoomGivenBack() ? 1 : 0; });
  while (asked.load() < 0) std::this_thread::yield();
  EXPECT_EQ(asked.load(), 0);
}

// An allocation the library refuses outright (beyond what it can ever
// make) on a worker ends the run: status 4 and one line, and nothing
// unwinds (no destructor runs, on that thread or the main one). The main
// thread's own case cannot be shown here: the test's frame catches.
TEST(WorkersTest, RefusedAllocationEndsTheRunWhereItWasAsked) {
  struct Loud {
    ~Loud() { std::fputs("unwound\n", stderr); }
  };
  auto refused = [] {
    Loud loud;
    std::vector<char> huge;
    huge.reserve(huge.max_size() + 1);
  };
  EXPECT_EXIT(
      {
        SetUpProcess();
        Loud loud;
        Workers workers(2);
        workers.Post(refused);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(4), "^Out of memory: working memory\n$");
}

}  // namespace
