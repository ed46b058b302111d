#include "parallel/workers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// The room a thread takes besides its stack: the version window of the task
// it runs (256 KB, survey.cpp) and its share of the listings and results
// under way.
constexpr int64_t kRoomBesideStack = int64_t{320} << 10;
constexpr int64_t kRoomPerThread = static_cast<int64_t>(kThreadStackBytes) + kRoomBesideStack;

// How long a failed allocation waits for a busy thread to end its job and
// give its stack back, when no thread is idle: a job ends by itself (it
// waits for no other job), unless it waits for a lock that the allocating
// thread holds, and then the run ends after this wait.
constexpr std::chrono::seconds kLongestWaitForRoom{1};

// The threads the address space left holds: they may take half of it, the
// rest stays for the run's records and buffers.
int ThreadsThatFit() {
  int64_t left = AddressSpaceLeft();
  if (left < 0) return Workers::kMostThreads;
  return static_cast<int>(std::min<int64_t>(Workers::kMostThreads, left / 2 / kRoomPerThread));
}

}  // namespace

void Workers::JobQueue::Push(Job* job) {
  job->next = nullptr;
  if (last == nullptr) {
    first = job;
  } else {
    last->next = job;
  }
  last = job;
}

Workers::Job* Workers::JobQueue::Pop() {
  Job* job = first;
  if (job == nullptr) return nullptr;
  first = job->next;
  if (first == nullptr) last = nullptr;
  job->next = nullptr;
  return job;
}

Workers::Workers(int threads, std::function<bool()> may_start) : may_start_(std::move(may_start)) {
  AskForMemory(&giver_);
  Grow(threads);
}

Workers::~Workers() {
  StopAskingForMemory(&giver_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  changed_.notify_all();
  for (Slot& slot : slots_) {
    std::unique_ptr<HostThread> thread;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thread = std::move(slot.thread);
    }
    if (thread != nullptr) thread->Join();
  }
  while (Job* job = kept_.Pop()) delete job;
}

void Workers::Grow(int threads) {
  threads = std::min(threads, kMostThreads);
  int room = ThreadsThatFit();
  HoldInterrupts hold;  // the threads start with the interruptions held off
  for (int started = 0;; ++started) {
    int slot = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cannot_start_ || live_ >= threads || used_ >= kMostThreads) return;
      if (started >= room) return;  // the address space holds no more now
      slot = used_;
    }
    if (may_start_ && !may_start_()) {
      std::lock_guard<std::mutex> lock(mutex_);
      cannot_start_ = true;  // taken as the system's refusal
      return;
    }
    // Made with no lock held: a shortage here may ask these workers for room.
    std::unique_ptr<HostThread> thread = StartThread([this, slot] { Work(slot); });
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread == nullptr) {
      cannot_start_ = true;  // the system has no more threads for this run
      return;
    }
    ++used_;
    // Counted once it runs, so that the threads running are never fewer
    // than threads() says.
    changed_.wait(lock, [&] { return slots_[slot].began; });
    slots_[slot].thread = std::move(thread);
    changed_.notify_all();  // a thread ended already is stored now
  }
}

int Workers::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

int Workers::most_threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return most_;
}

bool Workers::IsWorker(std::thread::id id) const {
  for (int i = 0; i < used_; ++i) {
    if (slots_[i].began && !slots_[i].ended && slots_[i].id == id) return true;
  }
  return false;
}

bool Workers::OnWorkerThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsWorker(std::this_thread::get_id());
}

Workers::Job* Workers::NewJob() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Job* job = kept_.Pop()) return job;
  }
  return new Job;
}

void Workers::Post(std::function<void()> job, bool urgent, const void* owner) {
  Job* queued = NewJob();
  queued->run = std::move(job);
  queued->owner = owner;
  bool someone_sleeps = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (urgent ? urgent_ : jobs_).Push(queued);
    someone_sleeps = sleeping_ > 0;
  }
  if (someone_sleeps) wake_.notify_one();
}

void Workers::Work(int slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  slots_[slot].id = std::this_thread::get_id();
  slots_[slot].began = true;
  ++live_;
  most_ = std::max(most_, live_);
  changed_.notify_all();
  for (;;) {
    while (!stopping_ && urgent_.empty() && jobs_.empty() && !MayLeave()) {
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
    }
    if (MayLeave()) {
      // Room is wanted: this thread ends, and an asker gives its stack back.
      --live_;
      ++ended_;
      slots_[slot].ended = true;
      slots_[slot].id = std::thread::id();  // a later thread may have this one's id
      changed_.notify_all();
      return;
    }
    Job* job = Next().Pop();
    if (job == nullptr) return;  // stopping, and nothing is left to do
    lock.unlock();
    job->run();
    job->run = nullptr;
    lock.lock();
    kept_.Push(job);
  }
}

bool Workers::RunNext(const void* owner) {
  Job* job = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    JobQueue& queue = Next();
    if (queue.empty() || queue.first->owner != owner) return false;
    job = queue.Pop();
  }
  job->run();
  job->run = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.Push(job);
  return true;
}

int Workers::EndedSlot() const {
  for (int i = 0; i < used_; ++i) {
    if (slots_[i].ended && slots_[i].thread != nullptr) return i;
  }
  return -1;
}

bool Workers::GiveBackMemoryOf(void* workers) {
  return static_cast<Workers*>(workers)->GiveBackMemory();
}

bool Workers::GiveBackMemory() {
  std::unique_lock<std::mutex> lock(mutex_);
  int slot = EndedSlot();
  if (slot < 0) {
    if (stopping_ || live_ <= 1) return false;
    cannot_start_ = true;  // no thread starts again in this run
    bool worker = IsWorker(std::this_thread::get_id());
    ++askers_;
    if (worker) ++stuck_;
    wake_.notify_all();
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kLongestWaitForRoom;
    // Waits while a thread may still end: one idle ends at once, one busy
    // once its job is done; every one but the last, and none that waits
    // here as this one does.
    while (slot < 0 && !stopping_ && live_ > 1 && live_ > stuck_) {
      bool late = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
      slot = EndedSlot();
      if (late) break;
    }
    --askers_;
    if (worker) --stuck_;
    changed_.notify_all();
    if (slot < 0) return false;
  }
  std::unique_ptr<HostThread> ended = std::move(slots_[slot].thread);
  slots_[slot].ended = false;
  --ended_;
  lock.unlock();
  ended->Join();
  return true;
}

int DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 1;
  return processors < 8 ? static_cast<int>(processors) : 8;
}
