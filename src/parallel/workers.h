// The worker threads of a parallel run: threads that take jobs from one
// queue, the urgent ones first, each kind first in, first out. The driver
// starts them for a run with more than one job; the survey, subtree
// expansion, the judge and the outputs hand them tasks through
// OrderedTasks (ordered_tasks.h) and the chunked walks of ordered_chunks.h.
//
// Memory: a thread is started only while the address space left holds it
// with room to spare (its stack, threads.h, and its share of the buffers),
// and when an allocation fails anywhere the workers give room back by ending
// threads, one for each failure, down to one (MemoryGiver, process.h); only
// then does the run end for want of memory. Nothing is allocated while the
// workers' lock is held, so a failure met anywhere may ask them.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "host/process.h"
#include "host/threads.h"

class Workers final {
 public:
  // The most threads a pool has (--jobs takes no more).
  static constexpr int kMostThreads = 256;

  // Starts `threads` threads, with the interruption signals held off in them
  // (the main thread takes those). A thread the system cannot start, or
  // that the address space left would not hold, is no error: the run goes
  // on with those that started, and with none the main thread does all the
  // work itself. `may_start`, when given, is asked before each start and a
  // false answer is taken as the system's refusal (for tests of a system
  // without threads to spare).
  explicit Workers(int threads, std::function<bool()> may_start = {});
  // Lets the jobs still queued run, then ends the threads.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts more threads, up to `threads` in all, as many as the system lets
  // start and the address space holds; none once the workers have given
  // room back. From the thread that made the workers only.
  void Grow(int threads);

  // Queues a job: an urgent one goes before every job that is not. A job
  // must not throw. `owner` marks whose job it is, for RunNext.
  void Post(std::function<void()> job, bool urgent = false, const void* owner = nullptr);
  // Runs the job that would be taken next on the calling thread, if there
  // is one and it is `owner`'s; false if not.
  bool RunNext(const void* owner);
  // The threads running.
  int threads() const;
  // The most threads that have run at once.
  int most_threads() const;
  // True on one of these threads. Work done there runs on that thread
  // alone: a job never waits for other jobs.
  bool OnWorkerThread() const;

 private:
  // A queued job, linked to the next in its queue; a job run is kept for
  // the next one posted.
  struct Job {
    std::function<void()> run;
    const void* owner = nullptr;
    Job* next = nullptr;
  };
  // Jobs linked through `next`, first in, first out (or a stack of kept ones).
  struct JobQueue {
    Job* first = nullptr;
    Job* last = nullptr;
    bool empty() const { return first == nullptr; }
    void Push(Job* job);
    Job* Pop();
  };
  struct Slot {
    std::unique_ptr<HostThread> thread;  // null until stored, and once joined
    std::thread::id id;                  // set by the thread while it runs
    bool began = false;                  // the thread has counted itself
    bool ended = false;                  // it ended to give room back, unjoined
  };

  void Work(int slot);
  // The queue the next job is taken from.
  JobQueue& Next() { return urgent_.empty() ? jobs_ : urgent_; }
  // A job to fill: a kept one, else a new one (made outside the lock).
  Job* NewJob();
  // Under `mutex_`: whether a running thread is to end to give room back.
  bool MayLeave() const { return askers_ > ended_ && live_ > 1; }
  // Under `mutex_`: the slot of a thread that ended to give room back and
  // is stored, or -1.
  int EndedSlot() const;
  // Under `mutex_`.
  bool IsWorker(std::thread::id id) const;
  // Ends one thread and gives its stack back (MemoryGiver): false when only
  // one runs, or none can end within a bound.
  bool GiveBackMemory();
  static bool GiveBackMemoryOf(void* workers);

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a job queued, a thread to end, the end
  std::condition_variable changed_;  // a thread began or ended, an asker came
  JobQueue urgent_;
  JobQueue jobs_;
  JobQueue kept_;     // jobs run, for the next ones posted
  int sleeping_ = 0;  // threads waiting for a job
  int live_ = 0;      // threads running
  int most_ = 0;      // the most that ran at once
  int used_ = 0;      // slots taken by starts (each slot once)
  int askers_ = 0;    // allocations waiting in GiveBackMemory for a thread to end
  int stuck_ = 0;     // of them, those on a worker (which cannot end meanwhile)
  int ended_ = 0;     // threads ended for them, not yet joined
  bool stopping_ = false;
  bool cannot_start_ = false;  // a start failed, or room was given back: no more are tried
  std::function<bool()> may_start_;
  Slot slots_[kMostThreads];
  MemoryGiver giver_{&Workers::GiveBackMemoryOf, this};  // asked when an allocation fails
};

// True if `workers` are there to share work out to from this thread: not
// null, with a thread, and this thread not one of them.
inline bool SharesWork(const Workers* workers) {
  return workers != nullptr && workers->threads() > 0 && !workers->OnWorkerThread();
}

// The number of jobs a run uses unless --jobs says otherwise: the processors
// the host offers, at most 8.
int DefaultJobs();

// The number of jobs a run uses unless --jobs says otherwise when its
// folders lie on a network or FUSE file system, where nearly all of a
// request's time is spent waiting for the server.
constexpr int kRemoteJobs = 64;
