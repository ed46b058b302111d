// The worker threads of a parallel run: threads that take jobs from one
// queue, the urgent ones first, each kind first in, first out. The driver
// starts them for a run with more than one job and makes them the run's
// workers; the survey and subtree expansion run work ahead on them through
// ReadAhead (read_ahead.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Workers {
 public:
  // Starts `threads` threads, with the interruption signals held off in them
  // (the main thread takes those). A thread the system cannot start is no
  // error: the run goes on with those that started, and with none the main
  // thread does all the work itself.
  explicit Workers(int threads);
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
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  struct Job {
    std::function<void()> run;
    const void* owner;
  };

  void Work();
  // The queue the next job is taken from.
  std::deque<Job>& Next() { return urgent_.empty() ? jobs_ : urgent_; }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> urgent_;
  std::deque<Job> jobs_;
  int sleeping_ = 0;  // threads waiting for a job
  bool stopping_ = false;
  bool cannot_start_ = false;  // a start failed: no more are tried
  std::vector<std::thread> threads_;
};

// The workers of the run, null when it runs on one thread. `may_grow`: the
// job count is the default (no --jobs), so the pool grows when the run's
// folders lie on a server.
Workers* TheWorkers();
void SetWorkers(Workers* workers, bool may_grow = false);

// True on a worker thread. Work done there runs on that thread alone: a job
// never waits for other jobs (read_ahead.h).
bool OnWorker();

// The number of jobs a run uses unless --jobs says otherwise: the processors
// the host offers, at most 8.
int DefaultJobs();

// The number of jobs a run uses unless --jobs says otherwise when its
// folders lie on a network or FUSE file system, where nearly all of a
// request's time is spent waiting for the server.
constexpr int kRemoteJobs = 64;

// Called for each directory the configuration names before it is listed: a
// directory on a network or FUSE file system grows the run's workers to
// kRemoteJobs, when the job count is the default.
void FitWorkersTo(const std::string& path);
