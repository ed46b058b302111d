// Tasks done ahead on the run's workers for one thread, the taker, that
// takes their results in an order of its own: the survey (folders and
// chunks of their files), subtree expansion (listings) and the chunked
// walks of ordered_chunks.h all work through it.
//
// The taker queues tasks and later takes each of them. Taking a task waits
// until it is done, and runs it on the taker's own thread when no worker has
// started it yet. While the task is under way on a worker, the taker runs
// these tasks' work queued next itself, as long as there is any; it
// sleeps only when there is none, and a worker wakes it only when that very
// task is done. A task never waits for the taker or for another task, so
// every task under way ends by itself: the taker cannot wait forever
// whatever bounds the work ahead, and without workers (none could be
// started) the taker does every task itself as it takes it, in the same
// order and with the same results.
//
// A lack of resources: a task that could not get a file descriptor or
// kernel memory gives back what it holds and says so, and how far it got.
// Fewer tasks then run at once (workers hold back new ones until the number
// under way is lower than it was), and the taker runs the task again itself
// once another task has ended and given back what it held (and, short of
// descriptors, once the host has closed the folders it keeps open). When no other
// task is under way and the task again lacks what it needs without getting
// further than before, the run cannot go on: it ends with status 4 and a
// message naming the resource.
//
// A lack of memory: tasks made with `give_back_memory` change nothing but
// what they are handed until they are done, so a failed allocation in one
// that the workers cannot help with room of their own (process.h) abandons
// it (AbandonWhenShort) rather than end the run. It is then done again as a
// task short of resources is, after `give_back_memory` has run on the
// taker (to let go of what the taker keeps for later tasks); when it fails
// so alone the run ends with "Out of memory: working memory". Without it a
// failed allocation in a task ends the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "host/host.h"

class Workers;

class OrderedTasks {
 public:
  // What a task does: kNone when it is done, or the resource it lacked
  // (after giving back what it held; it may be run again), with `reached`
  // set to how far it got (any measure that grows as it gets further).
  using Work = std::function<OpenFailure(long& reached)>;

  struct Task {
    Work work;
    std::atomic<int> state{0};  // kQueued, kRunning, kDone
    OpenFailure lacked = OpenFailure::kNone;
    bool short_of_memory = false;  // abandoned for want of memory
    long reached = 0;
    // The worker's hold on a queued task, given up when it is done with it.
    std::shared_ptr<Task> queued_hold;
  };
  // A queued task, as its queuer holds it until it takes it.
  using Handle = std::shared_ptr<Task>;

  // Null `workers`, workers without a thread, or a taker that is one of
  // them: the taker does it all. `give_back_handles`, when given, closes
  // what holds descriptors between tasks (the folders a host keeps open),
  // before a task short of descriptors runs again. `give_back_memory`, when
  // given, makes the tasks ones that a failed allocation abandons (above);
  // it is called on the taker before such a task runs again.
  explicit OrderedTasks(Workers* workers, std::function<void()> give_back_handles = {},
                        std::function<void()> give_back_memory = {});
  // Waits until no worker runs or holds a task of these.
  ~OrderedTasks();
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Queues `work` for the workers; an urgent task goes before the others.
  Handle Queue(Work work, bool urgent = false);
  // Takes the task: when it returns, the task is done.
  void Take(const Handle& task);
  static bool IsDone(const Handle& task) {
    return task->state.load(std::memory_order_acquire) == kDone;
  }
  // True if taking the task waits for no worker: it is done, or not started.
  static bool MayTake(const Handle& task) {
    return task->state.load(std::memory_order_acquire) != kRunning;
  }
  // Runs `work` here and now, with the same retries as a taken task.
  void Run(Work work);

  bool has_workers() const { return workers_ != nullptr; }

 private:
  static constexpr int kQueued = 0;
  static constexpr int kRunning = 1;
  static constexpr int kDone = 2;

  // On a worker: runs the task unless the taker has already taken it.
  void RunQueued(Task& task);
  // Runs a task this thread has claimed, and marks it done.
  void RunClaimed(Task& task);
  // Runs the task's work, abandoned when memory is short where the tasks
  // may be; true if it was.
  bool RunWork(Task& task, OpenFailure& lacked, long& reached);
  // The taker's retries of a task that lacked a resource.
  void Retry(Task& task);

  Workers* workers_;
  std::function<void()> give_back_handles_;
  std::function<void()> give_back_memory_;
  std::mutex mutex_;
  std::condition_variable taker_wake_;   // the awaited task is done
  std::condition_variable worker_wake_;  // fewer tasks under way, or a task ended
  const Task* awaited_ = nullptr;        // the task the taker sleeps for
  int running_ = 0;                      // tasks under way
  int limit_ = 1 << 30;                  // at most this many under way
  long ended_ = 0;                       // tasks ended so far
  long posted_ = 0;                      // jobs posted and not yet finished
};
