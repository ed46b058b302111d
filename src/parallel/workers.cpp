#include "parallel/workers.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "host/process.h"

Workers::Workers(int threads, std::function<bool()> may_start) : may_start_(std::move(may_start)) {
  Grow(threads);
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Workers::Grow(int threads) {
  HoldInterrupts hold;  // the threads start with the interruptions held off
  while (!cannot_start_ && this->threads() < threads) {
    try {
      if (may_start_ && !may_start_())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back([this] { Work(); });
      ids_.push_back(threads_.back().get_id());
    } catch (const std::system_error&) {
      cannot_start_ = true;  // the system has no more threads for this run
    }
  }
}

int Workers::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(ids_.size());
}

bool Workers::OnWorkerThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) != ids_.end();
}

void Workers::Post(std::function<void()> job, bool urgent, const void* owner) {
  bool someone_sleeps = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (urgent ? urgent_ : jobs_).push_back({std::move(job), owner});
    someone_sleeps = sleeping_ > 0;
  }
  if (someone_sleeps) wake_.notify_one();
}

void Workers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_ && urgent_.empty() && jobs_.empty()) {
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
      }
      std::deque<Job>& queue = Next();
      if (queue.empty()) return;
      job = std::move(queue.front().run);
      queue.pop_front();
    }
    // A job that runs out of memory ends the run here, on this thread, as
    // it would on the main one.
    try {
      job();
    } catch (const std::bad_alloc&) {
      EndOutOfMemory("working memory");
    }
  }
}

bool Workers::RunNext(const void* owner) {
  std::function<void()> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Job>& queue = Next();
    if (queue.empty() || queue.front().owner != owner) return false;
    job = std::move(queue.front().run);
    queue.pop_front();
  }
  job();
  return true;
}

int DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 1;
  return processors < 8 ? static_cast<int>(processors) : 8;
}
