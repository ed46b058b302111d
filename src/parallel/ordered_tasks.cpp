#include "parallel/ordered_tasks.h"

#include <new>

#include "host/process.h"
#include "parallel/workers.h"

OrderedTasks::OrderedTasks(Workers* workers, std::function<void()> give_back_handles,
                           std::function<void()> give_back_memory)
    : workers_(SharesWork(workers) ? workers : nullptr),
      give_back_handles_(std::move(give_back_handles)),
      give_back_memory_(std::move(give_back_memory)) {}

OrderedTasks::~OrderedTasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  worker_wake_.wait(lock, [this] { return posted_ == 0; });
}

OrderedTasks::Handle OrderedTasks::Queue(Work work, bool urgent) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  if (workers_ == nullptr) return task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++posted_;
  }
  // The job holds two plain pointers, so it is kept inside the queue's
  // entry: nothing is allocated here that a worker would free.
  task->queued_hold = task;
  Task* at = task.get();
  workers_->Post([this, at] { RunQueued(*at); }, urgent, this);
  return task;
}

void OrderedTasks::RunQueued(Task& task) {
  std::shared_ptr<Task> hold = std::move(task.queued_hold);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Held back while short of resources; the taker may take the task
    // meanwhile.
    worker_wake_.wait(lock, [&] {
      return running_ < limit_ || task.state.load(std::memory_order_relaxed) != kQueued;
    });
    int queued = kQueued;
    if (task.state.compare_exchange_strong(queued, kRunning)) {
      ++running_;
    } else {
      if (--posted_ == 0) worker_wake_.notify_all();
      return;
    }
  }
  RunClaimed(task);
  std::lock_guard<std::mutex> lock(mutex_);
  if (--posted_ == 0) worker_wake_.notify_all();
}

bool OrderedTasks::RunWork(Task& task, OpenFailure& lacked, long& reached) {
  // Set for every task, so that one that may not be abandoned is not even
  // when it runs inside one that may.
  AbandonWhenShort abandon(give_back_memory_ != nullptr);
  if (!give_back_memory_) {
    lacked = task.work(reached);
    return false;
  }
  try {
    lacked = task.work(reached);
    return false;
  } catch (const std::bad_alloc&) {
    // What the work made is gone with its frames; what it was handed is
    // made ready for it again by the caller of the work.
    return true;
  }
}

void OrderedTasks::RunClaimed(Task& task) {
  long reached = 0;
  OpenFailure lacked = OpenFailure::kNone;
  bool short_of_memory = RunWork(task, lacked, reached);
  std::lock_guard<std::mutex> lock(mutex_);
  task.lacked = lacked;
  task.short_of_memory = short_of_memory;
  task.reached = reached;
  bool lacking = lacked != OpenFailure::kNone || short_of_memory;
  if (lacking && running_ > 1 && running_ - 1 < limit_) {
    limit_ = running_ - 1;  // fewer at once from now on
  }
  --running_;
  ++ended_;
  task.state.store(kDone, std::memory_order_release);
  if (awaited_ == &task) taker_wake_.notify_one();
  worker_wake_.notify_all();
}

void OrderedTasks::Take(const Handle& task) {
  int queued = kQueued;
  if (task->state.compare_exchange_strong(queued, kRunning)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++running_;
    }
    RunClaimed(*task);
  } else if (task->state.load(std::memory_order_acquire) != kDone) {
    // While the task is under way, the work queued next is done here
    // rather than waited for on a worker, as long as it is this
    // tasks'.
    while (task->state.load(std::memory_order_acquire) != kDone && workers_->RunNext(this)) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = task.get();
    taker_wake_.wait(lock, [&] { return task->state.load(std::memory_order_acquire) == kDone; });
    awaited_ = nullptr;
  }
  Retry(*task);
}

void OrderedTasks::Run(Work work) {
  Task task;
  task.work = std::move(work);
  task.state = kRunning;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  RunClaimed(task);
  Retry(task);
}

void OrderedTasks::Retry(Task& task) {
  while (task.lacked != OpenFailure::kNone || task.short_of_memory) {
    bool others = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Once another task has ended, what it held is back.
      others = running_ > 0;
      long ended = ended_;
      worker_wake_.wait(lock, [&] { return running_ == 0 || ended_ != ended; });
      ++running_;
    }
    OpenFailure lacked = task.lacked;
    bool short_of_memory = task.short_of_memory;
    long reached = task.reached;
    // The folders the host keeps open to reach the ones below them hold
    // descriptors too: they are given back before the task runs again (the
    // host opens again what it needs).
    if (lacked == OpenFailure::kNoHandles && give_back_handles_) give_back_handles_();
    if (short_of_memory) give_back_memory_();
    task.state.store(kRunning, std::memory_order_relaxed);
    RunClaimed(task);
    bool further = task.reached > reached;
    if (!others && !further) {
      if (task.short_of_memory) EndOutOfMemory("working memory");
      if (task.lacked != OpenFailure::kNone) {
        EndOutOfResources(ResourceName(lacked != OpenFailure::kNone ? lacked : task.lacked));
      }
    }
  }
}
