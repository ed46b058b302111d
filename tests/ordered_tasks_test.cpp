// Tasks done ahead: the taker, while the task it takes is under way on a
// worker, does the work queued next itself rather than wait.
#include "parallel/ordered_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "parallel/workers.h"

namespace {

TEST(OrderedTasksTest, TakerDoesTheWorkQueuedNextWhileItWaits) {
  Workers workers(1);
  OrderedTasks ahead(&workers);
  // The first task ends once the second has run: with the one worker busy
  // with the first, only the taker can run the second. It gives up after a
  // while, so that a taker that only waits fails rather than hangs.
  std::atomic<bool> second_ran{false};
  std::atomic<bool> gave_up{false};
  std::thread::id second_thread;
  OrderedTasks::Handle first = ahead.Queue([&](long&) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!second_ran.load()) {
      if (std::chrono::steady_clock::now() > until) {
        gave_up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return OpenFailure::kNone;
  });
  OrderedTasks::Handle second = ahead.Queue([&](long&) {
    second_thread = std::this_thread::get_id();
    second_ran = true;
    return OpenFailure::kNone;
  });
  while (OrderedTasks::MayTake(first)) std::this_thread::yield();  // the worker has it
  ahead.Take(first);
  EXPECT_FALSE(gave_up.load());
  EXPECT_TRUE(OrderedTasks::IsDone(second));
  EXPECT_EQ(second_thread, std::this_thread::get_id());
  ahead.Take(second);
}

}  // namespace
