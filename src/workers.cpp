/*
 * Jobs pass from Post through one queue, guarded by mutex_, to threads that each loop in Work
 * until the destructor sets stopping_ and the queue is empty.
 */
#include "workers.h"

#include "process.h"

namespace {
Workers* run_workers = nullptr;
}  // namespace

Workers::Workers(int threads) {
  HoldInterrupts hold;  // the threads start with the interruptions held off
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Workers::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Workers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // An empty queue after the wait means stopping_ is set.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The lock is released by now, so other threads can take or post jobs meanwhile.
    job();
  }
}

Workers* TheWorkers() { return run_workers; }

void SetWorkers(Workers* workers) { run_workers = workers; }

int DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  // Zero means the host cannot tell the number.
  if (processors == 0) return 1;
  return processors < 8 ? static_cast<int>(processors) : 8;
}
