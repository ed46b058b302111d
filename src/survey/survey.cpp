#include "survey/survey.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "basics/text.h"
#include "basics/wildcard.h"
#include "exit_status.h"
#include "host/console.h"
#include "host/host.h"
#include "host/listing_cache.h"
#include "inputs/expansion.h"
#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"
#include "records/lists.h"
#include "survey/entry.h"

namespace {

// How far the work may run ahead of the results committed: directories
// queued, and for a large directory, batches of its entries queued; and how
// many entries one task surveys. The directories are queued again only
// once half of them are committed, so that workers that have run out of work
// are woken once for many directories, not for each.
constexpr std::size_t kFoldersAhead = 64;
constexpr std::size_t kFoldersRefill = kFoldersAhead / 2;
constexpr std::size_t kBatchesAhead = 16;
constexpr std::size_t kBatch = 256;
// The survey cannot stop for want of work ahead: the committer takes its
// tasks in order and does any that no worker has started yet itself, and no
// task waits for another (read_ahead.h). That holds for any bounds that let
// at least the next task be queued.
static_assert(kFoldersAhead >= 1 && kFoldersRefill < kFoldersAhead && kBatchesAhead >= 1 &&
                  kBatch >= 1,
              "the next directory and the next batch can always be queued");
// A directory record used again keeps the room of at most this many picks
// (a large directory's are given back).
constexpr std::size_t kKeptPicks = 4096;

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
  SurveySays(("\nCould not survey " + ShownName(PathOf(dir)) + ": path too long\n").c_str());
  ++unreached_folders;
}

// One entry surveyed, ready to commit.
struct Result {
  SurveyedEntry surveyed;
  std::string name;  // of a file read
};

// Entries [begin, end) of a directory's picks, surveyed by one task.
struct Batch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Result> results;  // in the order of the picks
  bool out_of_memory = false;
  ReadAhead::Ticket ticket;
};

// One directory of the list.
struct FolderWork {
  const Dir* dir = nullptr;
  OpenFailure failure = OpenFailure::kNone;  // why it could not be opened
  std::shared_ptr<Folder> folder;            // open while batches of it remain to be surveyed
  std::vector<uint32_t> picks;               // the entries that match, ending by ending
  std::vector<std::size_t> ends;             // for every ending, the end of its picks
  Batch first;                               // surveyed by the task that lists the directory
  bool out_of_memory = false;
  ReadAhead::Ticket ticket;
};

// Surveys the rest of `batch` (a task that lacked resources has surveyed
// the entries before the one it could not open) with this thread's content
// buffer. Throws std::bad_alloc when memory runs out.
OpenFailure SurveyBatch(Folder& folder, const Dir* dir, const std::vector<uint32_t>& picks,
                        Batch& batch) {
  thread_local ContentBuffer buffer;
  if (buffer.data() == nullptr) throw std::bad_alloc();
  batch.results.reserve(batch.end - batch.begin);
  for (std::size_t j = batch.begin + batch.results.size(); j < batch.end; ++j) {
    if (FaultNow(Fault::kWorkerJob)) throw std::bad_alloc();
    Result result;
    result.surveyed = SurveyEntry(folder, picks[j], buffer.data(), dir);
    if (result.surveyed.result == SurveyedEntry::kNoResources) return LastOpenFailure();
    if (result.surveyed.result == SurveyedEntry::kRead) result.name = folder.Entry(picks[j]).name;
    batch.results.push_back(std::move(result));
  }
  return OpenFailure::kNone;
}

// The task of a directory: lists it, picks the entries of every ending and
// surveys the first batch of them. The directory stays open only while
// batches of it remain.
// How far it got: 0 before the listing, then one more for every entry
// surveyed.
OpenFailure ListAndSurvey(FolderWork& work, const std::vector<NamePattern>& patterns,
                          long& reached) {
  work.picks.clear();
  work.ends.clear();
  work.first.results.clear();
  try {
    std::unique_ptr<Folder> folder = OpenDir(*work.dir, work.failure);
    if (folder == nullptr) {
      // Nothing is found in it, unless it lacked resources: then it is
      // listed again.
      return LacksResources(work.failure) ? work.failure : OpenFailure::kNone;
    }
    reached = 1;
    work.picks.reserve(folder->Count());
    for (const NamePattern& pattern : patterns) {
      for (std::size_t i = 0; i < folder->Count(); ++i) {
        if (pattern.Matches(folder->Entry(i).name)) work.picks.push_back(static_cast<uint32_t>(i));
      }
      work.ends.push_back(work.picks.size());
    }
    work.first.end = work.picks.size() < kBatch ? work.picks.size() : kBatch;
    OpenFailure lacked = SurveyBatch(*folder, work.dir, work.picks, work.first);
    if (lacked != OpenFailure::kNone) {
      reached += static_cast<long>(work.first.results.size());
      work.first.results.clear();  // listed again when it is run again
      return lacked;
    }
    if (work.first.end < work.picks.size()) work.folder = std::move(folder);
  } catch (const std::bad_alloc&) {
    work.out_of_memory = true;
    work.folder.reset();
  }
  return OpenFailure::kNone;
}

// The task of a later batch of a large directory; how far it got: the
// entries surveyed.
OpenFailure SurveyLater(FolderWork& work, Batch& batch, long& reached) {
  try {
    OpenFailure lacked = SurveyBatch(*work.folder, work.dir, work.picks, batch);
    reached = static_cast<long>(batch.results.size());
    return lacked;
  } catch (const std::bad_alloc&) {
    batch.out_of_memory = true;
    return OpenFailure::kNone;
  }
}

// The dots of the directory/ending pairs of one directory, and the progress
// of the pair under way.
class PairDots {
 public:
  PairDots(const FolderWork& work, std::size_t patterns) : work_(work), patterns_(patterns) {}
  // Ends every pair whose picks end at or before pick `j`.
  void EndPairsBefore(std::size_t j) {
    while (pair_ < patterns_ && EndOf(pair_) <= j) {
      ProgressDot();
      progress_ = PairProgress();
      ++pair_;
    }
  }
  void Counted() { progress_.Counted(); }

 private:
  std::size_t EndOf(std::size_t pair) const {
    return pair < work_.ends.size() ? work_.ends[pair] : 0;  // none: not opened
  }

  const FolderWork& work_;
  std::size_t patterns_;
  std::size_t pair_ = 0;
  PairProgress progress_;
};

// The product lists the survey's output waits for: until they are taken,
// what the survey writes is held (console.h), so that what their reader
// says comes first; the survey goes on meanwhile.
class ListsGate {
 public:
  explicit ListsGate(const std::function<bool(bool)>& take) : take_(take) {
    if (take_) HoldSurveyOutput();
  }
  // Takes the lists if they are read; with `wait`, in any case.
  void Poll(bool wait) {
    if (taken_ || !take_) return;
    if (!take_(wait)) return;
    taken_ = true;
    ReleaseSurveyOutput();
  }

 private:
  const std::function<bool(bool)>& take_;
  bool taken_ = false;
};

class Survey {
 public:
  Survey(const std::vector<NamePattern>& patterns, ReadAhead& ahead, SubtreeExpansion& expansion,
         ListsGate& lists)
      : ahead_(ahead), patterns_(patterns), expansion_(expansion), lists_(lists) {}

  // The directories are queued as far as the subtrees' records are final;
  // while the task to commit next is under way on a worker, this thread
  // takes the subtrees' listings that are read by then.
  void Run() {
    std::deque<std::unique_ptr<FolderWork>> queued;
    for (;;) {
      Expand();
      if (queued.size() <= kFoldersRefill) {
        while (queued.size() < kFoldersAhead) {
          const Dir* next = NextToQueue();
          if (next == nullptr) break;
          queued.push_back(QueueFolder(next));
          last_queued_ = next;
        }
      }
      if (queued.empty()) {
        if (expansion_.Done()) return;
        expansion_.Step(true);
        continue;
      }
      if (!ReadAhead::MayTake(queued.front()->ticket) && Expand()) continue;
      std::unique_ptr<FolderWork> work = std::move(queued.front());
      queued.pop_front();
      lists_.Poll(false);
      Commit(*work);
      spare_folders_.push_back(std::move(work));
    }
  }

 private:
  // The next directory to queue, or null while the list is not final
  // beyond the last one queued.
  const Dir* NextToQueue() const {
    if (last_queued_ == nullptr) return FirstDir;
    if (last_queued_ == expansion_.Frontier()) return nullptr;
    return last_queued_->next;
  }

  // Takes the subtrees' listings read so far, a bounded number; true if
  // it took any.
  bool Expand() {
    std::size_t steps = 0;
    while (steps < kFoldersAhead && expansion_.Step(false)) ++steps;
    return steps > 0;
  }

  // The records of the directories and batches committed are used again,
  // with the room their lists have grown to: what a worker allocated for
  // them is neither freed here nor allocated anew there for every
  // directory (every thread's blocks come from one heap, and a block
  // allocated on one thread and freed on another passes that heap's lock
  // both times).
  std::unique_ptr<FolderWork> QueueFolder(const Dir* dir) {
    std::unique_ptr<FolderWork> work;
    if (spare_folders_.empty()) {
      work = std::make_unique<FolderWork>();
    } else {
      work = std::move(spare_folders_.back());
      spare_folders_.pop_back();
      if (work->picks.capacity() > kKeptPicks) work->picks = std::vector<uint32_t>();
      work->failure = OpenFailure::kNone;
      work->out_of_memory = false;
      work->first.begin = 0;
      work->first.end = 0;
    }
    work->dir = dir;
    FolderWork* at = work.get();
    work->ticket =
        ahead_.Queue([this, at](long& reached) { return ListAndSurvey(*at, patterns_, reached); });
    return work;
  }

  // The one commit path: the records and dots of one directory, batch by
  // batch, in the order of the picks.
  void Commit(FolderWork& work) {
    ahead_.Take(work.ticket);
    if (work.out_of_memory) OutOfMemory("working memory");
    NoteFailure(*work.dir, work.failure);
    PairDots dots(work, patterns_.size());
    CommitBatch(work, work.first, dots);
    std::deque<std::unique_ptr<Batch>> batches;
    std::size_t next = work.first.end;
    for (;;) {
      while (batches.size() < kBatchesAhead && next < work.picks.size()) {
        std::unique_ptr<Batch> batch = SpareBatch();
        batch->begin = next;
        batch->end = next + kBatch < work.picks.size() ? next + kBatch : work.picks.size();
        next = batch->end;
        Batch* at = batch.get();
        FolderWork* of = &work;
        batch->ticket =
            ahead_.Queue([of, at](long& reached) { return SurveyLater(*of, *at, reached); }, true);
        batches.push_back(std::move(batch));
      }
      if (batches.empty()) break;
      std::unique_ptr<Batch> batch = std::move(batches.front());
      batches.pop_front();
      ahead_.Take(batch->ticket);
      if (batch->out_of_memory) OutOfMemory("working memory");
      CommitBatch(work, *batch, dots);
      batch->ticket.reset();
      spare_batches_.push_back(std::move(batch));
    }
    work.ticket.reset();
    work.folder.reset();
    dots.EndPairsBefore(SIZE_MAX);
  }

  std::unique_ptr<Batch> SpareBatch() {
    if (spare_batches_.empty()) return std::make_unique<Batch>();
    std::unique_ptr<Batch> batch = std::move(spare_batches_.back());
    spare_batches_.pop_back();
    batch->out_of_memory = false;
    return batch;
  }

  void CommitBatch(const FolderWork& work, Batch& batch, PairDots& dots) {
    for (std::size_t k = 0; k < batch.results.size(); ++k) {
      dots.EndPairsBefore(batch.begin + k);
      Result& result = batch.results[k];
      const SurveyedEntry& s = result.surveyed;
      if (s.result == SurveyedEntry::kNoFile) continue;
      if (s.result == SurveyedEntry::kRead) {
        AddFile(work.dir, std::move(result.name), s);
      }
      dots.Counted();
    }
    batch.results.clear();
  }

  ReadAhead& ahead_;
  const std::vector<NamePattern>& patterns_;
  SubtreeExpansion& expansion_;
  ListsGate& lists_;
  const Dir* last_queued_ = nullptr;
  std::vector<std::unique_ptr<FolderWork>> spare_folders_;
  std::vector<std::unique_ptr<Batch>> spare_batches_;
};

}  // namespace

void SurveyAll(std::vector<Dir*> subtrees,
               const std::function<void(SubtreeExpansion&)>& before_files,
               const std::function<bool(bool wait)>& take_lists) {
  unreached_folders = 0;
  std::vector<NamePattern> patterns = Patterns();
  for (const Dir* dir = FirstDir; dir != nullptr; dir = dir->next) {
    if (dir->parent == nullptr) FitWorkersTo(PathOf(*dir));  // named by the configuration
  }
  // On a network share a listing waits for the server as long as a file
  // does: the subtrees are read whole first, with every worker, rather than
  // behind the files of the folders surveyed meanwhile.
  bool remote = false;
  for (const Dir* dir : subtrees) remote = remote || TheHost().IsRemote(PathOf(*dir));
  ReadAhead ahead(TheWorkers());
  SubtreeExpansion expansion(std::move(subtrees), ahead);
  if (remote) expansion.Finish();
  if (before_files) before_files(expansion);
  ListsGate lists(take_lists);
  if (!patterns.empty()) Survey(patterns, ahead, expansion, lists).Run();
  expansion.Finish();
  lists.Poll(true);
  // What the survey did not take serves no one, nor do the folders the host
  // keeps open.
  TheListingCache().Clear();
  TheHost().ForgetFolders();
}

long UnreachedFolders() { return unreached_folders; }
