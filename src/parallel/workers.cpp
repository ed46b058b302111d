#include "parallel/workers.h"

#include <system_error>

#include "host/host.h"
#include "host/process.h"
#include "records/lists.h"

namespace {
Workers* run_workers = nullptr;
bool workers_may_grow = false;
thread_local bool on_worker = false;
}  // namespace

bool OnWorker() { return on_worker; }

Workers::Workers(int threads) { Grow(threads); }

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
      if (FaultNow(Fault::kWorkerStart))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      cannot_start_ = true;  // the system has no more threads for this run
    }
  }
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
  on_worker = true;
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
    job();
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

Workers* TheWorkers() { return run_workers; }

void SetWorkers(Workers* workers, bool may_grow) {
  run_workers = workers;
  workers_may_grow = workers != nullptr && may_grow;
}

int DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 1;
  return processors < 8 ? static_cast<int>(processors) : 8;
}

void FitWorkersTo(const std::string& path) {
  if (!workers_may_grow || run_workers->threads() >= kRemoteJobs) return;
  if (!TheHost().IsRemote(path)) return;
  run_workers->Grow(kRemoteJobs);
  workers_may_grow = false;  // grown once, for the whole run
}
