// The worker threads of a parallel run: a fixed number of threads that take
// jobs from one queue, first in, first out. The driver starts them for a run
// with more than one job and makes them the run's workers; the survey and
// subtree expansion share work out to them and keep their own order.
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
  // (the main thread takes those).
  explicit Workers(int threads);
  // Lets the jobs still queued run, then ends the threads.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Queues a job. A job must not throw.
  void Post(std::function<void()> job);
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The workers of the run, null when it runs on one thread.
Workers* TheWorkers();
void SetWorkers(Workers* workers);

// The number of jobs a run uses unless --jobs says otherwise: the processors
// the host offers, at most 8.
int DefaultJobs();
