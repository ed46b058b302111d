// The worker threads of a parallel run: threads that take jobs from one
// queue, the urgent ones first, each kind first in, first out. The driver
// starts them for a run with more than one job; the survey, subtree
// expansion, the judge and the outputs hand them tasks through
// OrderedTasks (ordered_tasks.h) and the chunked walks of ordered_chunks.h.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Workers {
 public:
  // Starts `threads` threads, with the interruption signals held off in them
  // (the main thread takes those). A thread the system cannot start is no
  // error: the run goes on with those that started, and with none the main
  // thread does all the work itself. `may_start`, when given, is asked
  // before each start and a false answer is taken as the system's refusal
  // (for tests of a system without threads to spare).
  explicit Workers(int threads, std::function<bool()> may_start = {});
  // Lets the jobs still queued run, then ends the threads.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts more threads, up to `threads` in all, as many as the system lets
  // start. From the thread that made the workers only.
  void Grow(int threads);

  // Queues a job: an urgent one goes before every job that is not. A job
  // must not throw. `owner` marks whose job it is, for RunNext.
  void Post(std::function<void()> job, bool urgent = false, const void* owner = nullptr);
  // Runs the job that would be taken next on the calling thread, if there
  // is one and it is `owner`'s; false if not.
  bool RunNext(const void* owner);
  // The threads started.
  int threads() const;
  // True on one of these threads. Work done there runs on that thread
  // alone: a job never waits for other jobs.
  bool OnWorkerThread() const;

 private:
  struct Job {
    std::function<void()> run;
    const void* owner;
  };

  void Work();
  // The queue the next job is taken from.
  std::deque<Job>& Next() { return urgent_.empty() ? jobs_ : urgent_; }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> urgent_;
  std::deque<Job> jobs_;
  int sleeping_ = 0;  // threads waiting for a job
  bool stopping_ = false;
  bool cannot_start_ = false;  // a start failed: no more are tried
  std::function<bool()> may_start_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ids_;  // of the threads started, under `mutex_`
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
