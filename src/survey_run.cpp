#include "survey_run.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "exit_status.h"
#include "lists.h"
#include "platform.h"
#include "survey.h"
#include "wildcard.h"
#include "workers.h"

std::atomic<long> FailWorkerAllocationAt{0};

namespace {

// The search pattern of every ending: "*" and the ending.
std::vector<NamePattern> Patterns() {
  std::vector<NamePattern> patterns;
  for (Ext* ext = FirstExt; ext != nullptr; ext = ext->next)
    patterns.emplace_back("*" + ext->pattern);
  return patterns;
}

// The folder a directory record names, listed; null when it cannot be
// opened (then every ending finds nothing in it).
std::unique_ptr<Folder> OpenDir(const Dir& dir) {
  std::string path = dir.path;
  if (path.empty() || path.back() != '\\') path += '\\';
  return TheHost().OpenFolder(path, dir.id, false);
}

void SurveyOnOneThread(const std::vector<NamePattern>& patterns) {
  for (CurrDir = FirstDir; CurrDir != nullptr; CurrDir = CurrDir->next) {
    std::unique_ptr<Folder> folder = patterns.empty() ? nullptr : OpenDir(*CurrDir);
    for (const NamePattern& pattern : patterns) {
      if (folder != nullptr) ScanFolder(*folder, pattern);
      std::fputc('.', stderr);
    }
  }
}

// ---- With workers ----

// How far the workers may run ahead of the results taken: directories
// listed, and files surveyed.
constexpr std::size_t kFoldersAhead = 32;
constexpr std::size_t kFilesAhead = 1024;

// A directory whose listing a worker reads.
struct FolderJob {
  const Dir* dir;
  std::shared_ptr<Folder> folder;
  bool done = false;
  bool out_of_memory = false;
};

// One entry of a listed directory that a worker surveys, or the end of a
// directory/ending pair (done from the start).
struct FileJob {
  std::shared_ptr<Folder> folder;
  std::size_t index = 0;
  bool pair_end = false;
  bool done = false;
  const char* out_of_memory = nullptr;  // what could not be allocated
  SurveyedEntry surveyed;
};

class ParallelSurvey {
 public:
  ParallelSurvey(Workers& workers, const std::vector<NamePattern>& patterns)
      : workers_(workers), patterns_(patterns), next_dir_(FirstDir) {}

  void Run() {
    RequestFolders();
    while (!folders_.empty()) {
      std::shared_ptr<Folder> folder = TakeFolder();
      RequestFolders();
      for (const NamePattern& pattern : patterns_) {
        if (folder != nullptr) QueueFiles(folder, pattern);
        FileJob& end = files_.emplace_back();
        end.pair_end = end.done = true;
      }
      TakeDoneFiles();
    }
    while (!files_.empty()) TakeFile();
  }

 private:
  // Keeps the listings of the next directories under way.
  void RequestFolders() {
    while (folders_.size() < kFoldersAhead && next_dir_ != nullptr) {
      FolderJob* job = &folders_.emplace_back();
      job->dir = next_dir_;
      next_dir_ = next_dir_->next;
      workers_.Post([this, job] {
        std::unique_ptr<Folder> folder;
        bool out_of_memory = false;
        try {
          folder = OpenDir(*job->dir);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        job->folder = std::move(folder);
        job->out_of_memory = out_of_memory;
        job->done = true;
        done_.notify_one();
      });
    }
  }

  // The listing of the first directory ahead, once a worker has read it.
  std::shared_ptr<Folder> TakeFolder() {
    FolderJob& job = folders_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return job.done; });
    }
    if (job.out_of_memory) OutOfMemory("working memory");
    std::shared_ptr<Folder> folder = std::move(job.folder);
    folders_.pop_front();
    return folder;
  }

  // A job for every entry of `folder` that `pattern` matches; results are
  // taken as the window of files ahead fills.
  void QueueFiles(const std::shared_ptr<Folder>& folder, const NamePattern& pattern) {
    for (std::size_t i = 0; i < folder->Count(); ++i) {
      if (!pattern.Matches(folder->Entry(i).name)) continue;
      while (files_.size() >= kFilesAhead) TakeFile();
      FileJob* job = &files_.emplace_back();
      job->folder = folder;
      job->index = i;
      workers_.Post([this, job] { Survey(*job); });
    }
  }

  // On a worker: the survey of one entry, with the worker's own buffer.
  void Survey(FileJob& job) {
    thread_local ContentBuffer buffer;
    SurveyedEntry surveyed;
    const char* out_of_memory = nullptr;
    if (buffer.data() == nullptr) {
      out_of_memory = "the content buffer";
    } else if (FailWorkerAllocationAt > 0 && --FailWorkerAllocationAt == 0) {
      out_of_memory = "working memory";
    } else {
      try {
        surveyed = SurveyEntry(*job.folder, job.index, buffer.data());
      } catch (const std::bad_alloc&) {
        out_of_memory = "working memory";
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    job.surveyed = surveyed;
    job.out_of_memory = out_of_memory;
    job.done = true;
    done_.notify_one();
  }

  // Takes the first result, waiting for it: its record, its dots.
  void TakeFile() {
    FileJob& job = files_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return job.done; });
    }
    Commit(job);
    files_.pop_front();
  }

  // Takes the results that are there, without waiting.
  void TakeDoneFiles() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (files_.empty() || !files_.front().done) return;
      }
      Commit(files_.front());
      files_.pop_front();
    }
  }

  void Commit(const FileJob& job) {
    if (job.out_of_memory != nullptr) OutOfMemory(job.out_of_memory);
    if (job.pair_end) {
      std::fputc('.', stderr);
      progress_ = PairProgress();
      return;
    }
    if (job.surveyed.result == SurveyedEntry::kNoFile) return;
    if (job.surveyed.result == SurveyedEntry::kRead) {
      const SurveyedEntry& s = job.surveyed;
      AddFile(job.folder->Entry(job.index).name, s.version, s.info.size, s.info.date);
    }
    progress_.Counted();
  }

  Workers& workers_;
  const std::vector<NamePattern>& patterns_;
  const Dir* next_dir_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<FolderJob> folders_;  // in directory order
  std::deque<FileJob> files_;      // in the order of a survey on one thread
  PairProgress progress_;
};

}  // namespace

void SurveyAll() {
  std::vector<NamePattern> patterns = Patterns();
  Workers* workers = TheWorkers();
  if (workers == nullptr || patterns.empty()) {
    SurveyOnOneThread(patterns);
    return;
  }
  ParallelSurvey(*workers, patterns).Run();
}
