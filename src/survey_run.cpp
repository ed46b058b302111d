#include "survey_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "exit_status.h"
#include "listing_cache.h"
#include "lists.h"
#include "platform.h"
#include "survey.h"
#include "text.h"
#include "wildcard.h"
#include "workers.h"

std::atomic<long> FailWorkerAllocationAt{0};

namespace {

// The search pattern of every ending: "*" and the ending.
std::vector<NamePattern> Patterns() {
  std::vector<NamePattern> patterns;
  for (Ext* ext = FirstExt; ext != nullptr; ext = ext->next)
    patterns.emplace_back("*" + ext->ending);
  return patterns;
}

long unreached_folders = 0;

// The folder a directory record names, listed, through its parent where it
// has one; null when it cannot be opened (then every ending finds nothing in
// it), and `failure` says why.
std::unique_ptr<Folder> OpenDir(const Dir& dir, OpenFailure& failure) {
  failure = OpenFailure::kNone;
  if (dir.parent != nullptr || (!dir.name.empty() && dir.name.back() == '\\')) {
    return TheListingCache().OpenToSurvey(dir, &failure);
  }
  FolderPlace with_backslash{nullptr, dir.name + '\\', dir.id};
  return TheListingCache().OpenToSurvey(with_backslash, &failure);
}

// A directory the host cannot reach at all is named, on a line of its own
// after the dots so far, and counted.
void NoteFailure(const Dir& dir, OpenFailure failure) {
  if (failure != OpenFailure::kPathTooLong) return;
  std::fprintf(stderr, "\nCould not survey %s: path too long\n", ShownName(PathOf(dir)).c_str());
  ++unreached_folders;
}

void SurveyOnOneThread(const std::vector<NamePattern>& patterns) {
  for (const Dir* dir = FirstDir; dir != nullptr; dir = dir->next) {
    OpenFailure failure = OpenFailure::kNone;
    std::unique_ptr<Folder> folder = patterns.empty() ? nullptr : OpenDir(*dir, failure);
    NoteFailure(*dir, failure);
    for (const NamePattern& pattern : patterns) {
      if (folder != nullptr) ScanFolder(*folder, pattern, dir);
      ProgressDot();
    }
  }
}

// ---- With workers ----

// How far the workers may run ahead of the results taken: directories
// listed, and files surveyed; and how many files of a directory a worker
// takes at once.
constexpr std::size_t kFoldersAhead = 32;
constexpr std::size_t kFilesAhead = 2048;
constexpr std::size_t kFilesAtOnce = 8;

// A directory whose listing a worker reads.
struct FolderJob {
  const Dir* dir = nullptr;
  std::shared_ptr<Folder> folder;
  OpenFailure failure = OpenFailure::kNone;
  bool out_of_memory = false;
  std::atomic<bool> done{false};
};

// One entry of a listed directory that a worker surveys, or the end of a
// directory/ending pair (done from the start).
struct FileJob {
  const Dir* dir = nullptr;
  std::shared_ptr<Folder> folder;
  std::size_t index = 0;
  bool pair_end = false;
  const char* out_of_memory = nullptr;  // what could not be allocated
  SurveyedEntry surveyed;
  std::atomic<bool> done{false};
};

class ParallelSurvey {
 public:
  ParallelSurvey(Workers& workers, const std::vector<NamePattern>& patterns)
      : workers_(workers), patterns_(patterns), next_dir_(FirstDir) {}
  // No job may outlive what it writes to.
  ~ParallelSurvey() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return running_ == 0; });
  }

  void Run() {
    RequestFolders();
    while (!folders_.empty()) {
      const Dir* dir = folders_.front().dir;
      std::shared_ptr<Folder> folder = TakeFolder();
      RequestFolders();
      for (const NamePattern& pattern : patterns_) {
        if (folder != nullptr) QueueFiles(dir, folder, pattern);
        FileJob& end = files_.emplace_back();
        end.pair_end = true;
        end.done = true;
      }
      TakeDoneFiles();
    }
    while (!files_.empty()) TakeFile();
  }

 private:
  // Hands `job` to the workers; it sets its results done as it goes.
  template <typename Job>
  void Start(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++running_;
    }
    workers_.Post([this, job] {
      job();
      std::lock_guard<std::mutex> lock(mutex_);  // the job's last touch of this survey
      --running_;
      wake_.notify_all();
    });
  }

  // Waits for a result a job sets done.
  void WaitFor(const std::atomic<bool>& done) {
    if (done.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return done.load(std::memory_order_acquire); });
  }

  // Keeps the listings of the next directories under way.
  void RequestFolders() {
    while (folders_.size() < kFoldersAhead && next_dir_ != nullptr) {
      FolderJob* job = &folders_.emplace_back();
      job->dir = next_dir_;
      next_dir_ = next_dir_->next;
      Start([job] {
        try {
          job->folder = OpenDir(*job->dir, job->failure);
        } catch (const std::bad_alloc&) {
          job->out_of_memory = true;
        }
        job->done.store(true, std::memory_order_release);
      });
    }
  }

  // The listing of the first directory ahead, once a worker has read it.
  std::shared_ptr<Folder> TakeFolder() {
    FolderJob& job = folders_.front();
    WaitFor(job.done);
    if (job.out_of_memory) OutOfMemory("working memory");
    NoteFailure(*job.dir, job.failure);
    std::shared_ptr<Folder> folder = std::move(job.folder);
    folders_.pop_front();
    return folder;
  }

  // A job for the entries of `folder` that `pattern` matches, a few at a
  // time; results are taken as the window of files ahead fills.
  void QueueFiles(const Dir* dir, const std::shared_ptr<Folder>& folder,
                  const NamePattern& pattern) {
    FileJob* batch[kFilesAtOnce];
    std::size_t batched = 0;
    for (std::size_t i = 0; i < folder->Count(); ++i) {
      if (!pattern.Matches(folder->Entry(i).name)) continue;
      while (files_.size() >= kFilesAhead) TakeFile();
      FileJob* job = &files_.emplace_back();
      job->dir = dir;
      job->folder = folder;
      job->index = i;
      batch[batched++] = job;
      if (batched == kFilesAtOnce) Post(batch, batched);
    }
    Post(batch, batched);
  }

  void Post(FileJob* const* batch, std::size_t& count) {
    if (count == 0) return;
    struct Batch {
      FileJob* jobs[kFilesAtOnce];
      std::size_t count;
    } jobs;
    std::copy(batch, batch + count, jobs.jobs);
    jobs.count = count;
    count = 0;
    Start([jobs] {
      for (std::size_t k = 0; k < jobs.count; ++k) Survey(*jobs.jobs[k]);
    });
  }

  // On a worker: the survey of one entry, with the worker's own buffer.
  static void Survey(FileJob& job) {
    thread_local ContentBuffer buffer;
    if (buffer.data() == nullptr) {
      job.out_of_memory = "the content buffer";
    } else if (FailWorkerAllocationAt > 0 && --FailWorkerAllocationAt == 0) {
      job.out_of_memory = "working memory";
    } else {
      try {
        job.surveyed = SurveyEntry(*job.folder, job.index, buffer.data(), job.dir);
      } catch (const std::bad_alloc&) {
        job.out_of_memory = "working memory";
      }
    }
    job.done.store(true, std::memory_order_release);
  }

  // Takes the first result, waiting for it: its record, its dots.
  void TakeFile() {
    WaitFor(files_.front().done);
    Commit(files_.front());
    files_.pop_front();
  }

  // Takes the results that are there, without waiting.
  void TakeDoneFiles() {
    while (!files_.empty() && files_.front().done.load(std::memory_order_acquire)) {
      Commit(files_.front());
      files_.pop_front();
    }
  }

  void Commit(const FileJob& job) {
    if (job.out_of_memory != nullptr) OutOfMemory(job.out_of_memory);
    if (job.pair_end) {
      ProgressDot();
      progress_ = PairProgress();
      return;
    }
    if (job.surveyed.result == SurveyedEntry::kNoFile) return;
    if (job.surveyed.result == SurveyedEntry::kRead) {
      AddFile(job.dir, job.folder->Entry(job.index).name, job.surveyed);
    }
    progress_.Counted();
  }

  Workers& workers_;
  const std::vector<NamePattern>& patterns_;
  const Dir* next_dir_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FolderJob> folders_;  // in directory order
  std::deque<FileJob> files_;      // in the order of a survey on one thread
  std::size_t running_ = 0;        // jobs handed out and not yet finished
  PairProgress progress_;
};

}  // namespace

void SurveyAll() {
  unreached_folders = 0;
  std::vector<NamePattern> patterns = Patterns();
  Workers* workers = TheWorkers();
  if (workers == nullptr || patterns.empty()) {
    SurveyOnOneThread(patterns);
  } else {
    ParallelSurvey(*workers, patterns).Run();
  }
  // What the survey did not take serves no one, nor do the folders the host
  // keeps open.
  TheListingCache().Clear();
  TheHost().ForgetFolders();
}

long UnreachedFolders() { return unreached_folders; }
