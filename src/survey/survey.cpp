#include "survey/survey.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basics/text.h"
#include "basics/wildcard.h"
#include "inputs/expansion.h"
#include "inputs/lists_reading.h"
#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"
#include "survey/version.h"
#include "survey/whole_read.h"

namespace {

// How far the work may run ahead of the results committed: directories
// queued, and for a large directory, chunks of its entries queued; and how
// many entries one task surveys. The directories are queued again only
// once half of them are committed, so that workers that have run out of work
// are woken once for many directories, not for each.
constexpr std::size_t kFoldersAhead = 64;
constexpr std::size_t kFoldersRefill = kFoldersAhead / 2;
constexpr std::size_t kChunksAhead = 16;
constexpr std::size_t kFilesPerChunk = 256;
// Where files are digested, a file costs its size: a chunk of 256 would
// leave a folder of large programs to a few threads, and a chunk of one
// file each makes the committer wait for every small one. A folder's first
// chunk is small, and its later chunks hold about kDigestChunkBytes of
// files of the first chunk's average size.
constexpr std::size_t kDigestChunksAhead = 256;
constexpr std::size_t kDigestFirstChunk = 16;
constexpr int64_t kDigestChunkBytes = 1 << 20;
// The survey cannot stop for want of work ahead: the committer takes its
// tasks in order and does any that no worker has started yet itself, and no
// task waits for another (ordered_tasks.h). That holds for any bounds that
// let at least the next task be queued.
static_assert(kFoldersAhead >= 1 && kFoldersRefill < kFoldersAhead && kChunksAhead >= 1 &&
                  kFilesPerChunk >= 1 && kDigestChunksAhead >= 1 && kDigestFirstChunk >= 1,
              "the next directory and the next chunk can always be queued");
// A directory record used again keeps the room of at most this many picks
// (a large directory's are given back).
constexpr std::size_t kKeptPicks = 4096;

// The search pattern of every ending: "*" and the ending.
std::vector<NamePattern> Patterns(const RecordStore& store) {
  std::vector<NamePattern> patterns;
  for (const Ext* ext = store.exts.first; ext != nullptr; ext = ext->next)
    patterns.emplace_back("*" + ext->ending);
  return patterns;
}

// The content buffers of the version search: one for each task under way,
// used again from task to task.
class ContentBuffers {
 public:
  ContentBuffer Borrow() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        ContentBuffer buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
      }
    }
    return NewContentBuffer();
  }
  void GiveBack(ContentBuffer buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(buffer));
  }

 private:
  std::mutex mutex_;
  std::vector<ContentBuffer> spare_;
};

// One entry surveyed, ready to commit.
struct Result {
  SurveyedEntry surveyed;
  std::string name;  // of a file read
};

// Entries [begin, end) of a directory's picks, surveyed by one task.
struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Result> results;  // in the order of the picks
  OrderedTasks::Handle task;
};

// One directory of the list.
struct FolderWork {
  const Dir* dir = nullptr;
  OpenFailure failure = OpenFailure::kNone;  // why it could not be opened
  std::shared_ptr<Folder> folder;            // open while chunks of it remain to be surveyed
  std::vector<uint32_t> picks;    // the entries that match, ending by ending; then, in a full
                                  // survey, the folders that are entries
  std::vector<std::size_t> ends;  // for every ending, the end of its picks
  Chunk first;                    // surveyed by the task that lists the directory
  Result itself;                  // a full survey's entry of a line's own folder
  OrderedTasks::Handle task;
  // The later chunks queued, in order, where the next one to queue begins,
  // and how many files each holds (0: not yet known).
  std::deque<std::unique_ptr<Chunk>> chunks;
  std::size_t next = 0;
  std::size_t per_chunk = 0;
};

// What every task of one survey shares.
struct SurveyShared {
  ListingCache& listings;
  const std::vector<NamePattern>& patterns;
  const SurveyDetails* details;  // set before the first file is read
  ContentBuffers buffers;
  bool full = false;
  const Exclusions* exclusions = nullptr;  // null when none
  bool name_unreached_lines = false;
  std::size_t files_per_chunk = kFilesPerChunk;  // in a folder's first chunk
  std::size_t chunks_ahead = kChunksAhead;
  std::string current_folder;  // for the paths the package database names
  bool windows = false;
  bool digests = false;  // later chunks are sized by their files' bytes
};

// The chunks of a survey that digests files are smaller.
void FitChunks(SurveyShared& shared) {
  const SurveyDetails& details = *shared.details;
  bool digests =
      details.all_digests || (details.digest_paths != nullptr && !details.digest_paths->empty());
  shared.files_per_chunk = digests ? kDigestFirstChunk : kFilesPerChunk;
  shared.chunks_ahead = digests ? kDigestChunksAhead : kChunksAhead;
  shared.digests = digests;
}

// How many files the later chunks of a listed directory hold: with
// digests, as many of the size its first chunk's files have on average as
// make kDigestChunkBytes.
std::size_t LaterChunkFiles(const SurveyShared& shared, const FolderWork& work) {
  if (!shared.digests) return kFilesPerChunk;
  int64_t bytes = 0;
  int64_t files = 0;
  for (const Result& result : work.first.results) {
    if (result.surveyed.result != SurveyedEntry::kRead) continue;
    bytes += result.surveyed.info.size;
    ++files;
  }
  if (files == 0) return kFilesPerChunk;
  int64_t fit = kDigestChunkBytes / (bytes / files + 1);
  if (fit < 1) return 1;
  return fit < static_cast<int64_t>(kFilesPerChunk) ? static_cast<std::size_t>(fit)
                                                    : kFilesPerChunk;
}

// True if entry `i` of `folder` is a folder (its kind looked up when the
// listing does not say).
bool IsFolderEntry(Folder& folder, std::size_t i) {
  EntryKind kind = folder.Entry(i).kind;
  if (kind == EntryKind::kUnknown) kind = folder.KindOf(i);
  return kind == EntryKind::kDirectory;
}

// Which entries of a directory's listing are surveyed: those whose names
// match an ending, ending by ending (in a full survey, no folder among
// them), and in a full survey of a subtree then every folder; none that
// the exclusions name.
void Pick(SurveyShared& shared, Folder& folder, FolderWork& work) {
  std::string below;  // the path below the line, for the exclusions
  const FolderPlace* line = work.dir;
  if (shared.exclusions != nullptr) {
    below = PartsOf(*work.dir, "").below;
    while (line->parent != nullptr) line = line->parent;
  }
  const std::size_t prefix = below.size();
  auto excluded = [&](std::size_t i) {
    if (shared.exclusions == nullptr) return false;
    below.resize(prefix);
    below += folder.Entry(i).name;
    return shared.exclusions->Excludes(line, below);
  };
  work.picks.reserve(folder.Count());
  for (const NamePattern& pattern : shared.patterns) {
    for (std::size_t i = 0; i < folder.Count(); ++i) {
      if (!pattern.Matches(folder.Entry(i).name)) continue;
      if (shared.full && IsFolderEntry(folder, i)) continue;
      if (excluded(i)) continue;
      work.picks.push_back(static_cast<uint32_t>(i));
    }
    work.ends.push_back(work.picks.size());
  }
  if (!shared.full || !work.dir->subtree) return;
  for (std::size_t i = 0; i < folder.Count(); ++i) {
    if (IsFolderEntry(folder, i) && !excluded(i)) work.picks.push_back(static_cast<uint32_t>(i));
  }
}

// The folder a directory record names, listed, through its parent where it
// has one; null when it cannot be opened (then every ending finds nothing in
// it), and `failure` says why.
std::unique_ptr<Folder> OpenDir(ListingCache& listings, const Dir& dir, OpenFailure& failure) {
  failure = OpenFailure::kNone;
  if (dir.parent != nullptr || (!dir.name.empty() && dir.name.back() == '\\')) {
    return listings.OpenToSurvey(dir, &failure);
  }
  FolderPlace with_backslash{nullptr, dir.name + '\\', dir.id};
  return listings.OpenToSurvey(with_backslash, &failure);
}

// Surveys the rest of `chunk` (a task that lacked resources has surveyed
// the entries before the one it could not open): the lack, or kNone.
OpenFailure SurveyChunk(SurveyShared& shared, Folder& folder, const Dir* dir,
                        const std::vector<uint32_t>& picks, Chunk& chunk) {
  ContentBuffer buffer = shared.buffers.Borrow();
  chunk.results.reserve(chunk.end - chunk.begin);
  OpenFailure lacked = OpenFailure::kNone;
  const SurveyDetails& wanted = *shared.details;
  const std::string package_folder =
      wanted.packages != nullptr && dir != nullptr
          ? PackageFolder(wanted, *dir, shared.current_folder, shared.windows)
          : std::string();
  for (std::size_t j = chunk.begin + chunk.results.size(); j < chunk.end; ++j) {
    Result result;
    result.surveyed =
        shared.full ? SurveyWholeEntry(folder, picks[j], buffer.get(), dir, wanted, package_folder)
                    : SurveyEntry(folder, picks[j], buffer.get(), dir, wanted, package_folder);
    if (result.surveyed.result == SurveyedEntry::kNoResources) {
      lacked = result.surveyed.lacked;
      break;
    }
    if (result.surveyed.result == SurveyedEntry::kRead) result.name = folder.Entry(picks[j]).name;
    chunk.results.push_back(std::move(result));
  }
  shared.buffers.GiveBack(std::move(buffer));
  return lacked;
}

// The task of a directory: lists it, picks the entries of every ending and
// surveys the first chunk of them. The directory stays open only while
// chunks of it remain. How far it got: 0 before the listing, then one more
// for every entry surveyed.
OpenFailure ListAndSurvey(SurveyShared& shared, FolderWork& work, long& reached) {
  work.picks.clear();
  work.ends.clear();
  work.first.results.clear();
  work.itself = Result();
  std::unique_ptr<Folder> folder = OpenDir(shared.listings, *work.dir, work.failure);
  if (folder == nullptr) {
    // Nothing is found in it, unless it lacked resources: then it is
    // listed again.
    return LacksResources(work.failure) ? work.failure : OpenFailure::kNone;
  }
  reached = 1;
  Pick(shared, *folder, work);
  if (shared.full && work.dir->parent == nullptr) {
    work.itself.surveyed = SurveyFolderItself(*folder, *shared.details);
  }
  const std::size_t per_chunk = shared.files_per_chunk;
  work.first.end = work.picks.size() < per_chunk ? work.picks.size() : per_chunk;
  OpenFailure lacked = SurveyChunk(shared, *folder, work.dir, work.picks, work.first);
  if (lacked != OpenFailure::kNone) {
    reached += static_cast<long>(work.first.results.size());
    work.first.results.clear();  // listed again when it is run again
    return lacked;
  }
  if (work.first.end < work.picks.size()) work.folder = std::move(folder);
  return OpenFailure::kNone;
}

// The task of a later chunk of a large directory; how far it got: the
// entries surveyed.
OpenFailure SurveyLater(SurveyShared& shared, FolderWork& work, Chunk& chunk, long& reached) {
  OpenFailure lacked = SurveyChunk(shared, *work.folder, work.dir, work.picks, chunk);
  reached = static_cast<long>(chunk.results.size());
  return lacked;
}

// The dots of the directory/ending pairs of one directory, and the progress
// of the pair under way.
class PairDots {
 public:
  PairDots(Console& console, const FolderWork& work, std::size_t patterns)
      : console_(console), work_(work), patterns_(patterns), progress_(console) {}
  // Ends every pair whose picks end at or before pick `j`.
  void EndPairsBefore(std::size_t j) {
    while (pair_ < patterns_ && EndOf(pair_) <= j) {
      console_.Dot();
      progress_ = PairProgress(console_);
      ++pair_;
    }
  }
  void Counted() { progress_.Counted(); }

 private:
  std::size_t EndOf(std::size_t pair) const {
    return pair < work_.ends.size() ? work_.ends[pair] : 0;  // none: not opened
  }

  Console& console_;
  const FolderWork& work_;
  std::size_t patterns_;
  std::size_t pair_ = 0;
  PairProgress progress_;
};

// The product lists the survey's output waits for: until they are taken,
// what the survey writes is held, so that what their readers say comes
// first; the survey goes on meanwhile.
class ListsTaker {
 public:
  ListsTaker(ListsReading* lists, Console& console, SubtreeExpansion& expansion)
      : lists_(lists), console_(console), expansion_(expansion) {
    if (lists_ != nullptr) console_.Hold();
  }
  // Takes the lists if they are read; with `wait`, in any case.
  void Poll(bool wait) {
    if (taken_ || lists_ == nullptr) return;
    if (!wait && !lists_->Ready()) return;
    taken_ = true;
    // A list that could not be opened for want of resources is read once
    // the expansion, and so every other task, has given back what it held.
    if (!lists_->Wait()) {
      expansion_.Finish();
      lists_->ReadRest();
    }
    console_.Release(lists_->Said());
  }

 private:
  ListsReading* lists_;
  Console& console_;
  SubtreeExpansion& expansion_;
  bool taken_ = false;
};

class FolderSurvey {
 public:
  FolderSurvey(SurveyShared& shared, RecordStore& store, Console& console, OrderedTasks& tasks,
               SubtreeExpansion& expansion, ListsTaker& lists, SurveyResult& result)
      : shared_(shared),
        store_(store),
        console_(console),
        tasks_(tasks),
        expansion_(expansion),
        lists_(lists),
        result_(result) {}

  // The directories are queued as far as the subtrees' records are final;
  // while the task to commit next is under way on a worker, this thread
  // takes the subtrees' listings that are read by then.
  void Run() {
    std::deque<std::unique_ptr<FolderWork>>& queued = queued_;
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
      if (!OrderedTasks::MayTake(queued.front()->task) && Expand()) continue;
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
    if (last_queued_ == nullptr) return store_.dirs.first;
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

  // The records of the directories and chunks committed are used again,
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
      work->first.begin = 0;
      work->first.end = 0;
      work->next = 0;
      work->per_chunk = 0;
    }
    work->dir = dir;
    FolderWork* at = work.get();
    SurveyShared* shared = &shared_;
    work->task =
        tasks_.Queue([shared, at](long& reached) { return ListAndSurvey(*shared, *at, reached); });
    return work;
  }

  // A directory the host cannot reach at all is named, on a line of its own
  // after the dots so far, and counted.
  // Where the plan asks, so is a [DIRECTORIES] line whose folder cannot be
  // opened.
  void NoteFailure(const FolderWork& work) {
    const char* why = nullptr;
    std::string name = PathOf(*work.dir);
    if (work.failure == OpenFailure::kPathTooLong) {
      why = "path too long";
    } else if (shared_.name_unreached_lines && work.dir->parent == nullptr) {
      if (work.failure == OpenFailure::kNotThere) why = "no such folder";
      if (work.failure == OpenFailure::kDenied) why = "permission denied";
      // The line as written, without the backslash its expansion gave it.
      if (work.dir->subtree && !name.empty() && name.back() == '\\') name.pop_back();
    }
    if (why == nullptr) return;
    console_.Say("\nCould not survey " + ShownName(name) + ": " + why + "\n");
    ++result_.unreached;
  }

  // The one commit path: the records and dots of one directory, chunk by
  // chunk, in the order of the picks.
  void Commit(FolderWork& work) {
    tasks_.Take(work.task);
    NoteFailure(work);
    if (work.itself.surveyed.result == SurveyedEntry::kRead) {
      AddFile(store_, console_, work.dir, std::string(kFolderItself), work.itself.surveyed);
    }
    PairDots dots(console_, work, shared_.patterns.size());
    if (work.per_chunk == 0) work.per_chunk = LaterChunkFiles(shared_, work);
    CommitChunk(work, work.first, dots);
    if (work.chunks.empty()) work.next = work.first.end;
    for (;;) {
      QueueChunks(work, true);
      QueueChunksAhead();
      if (work.chunks.empty()) break;
      std::unique_ptr<Chunk> chunk = std::move(work.chunks.front());
      work.chunks.pop_front();
      --chunks_queued_;
      tasks_.Take(chunk->task);
      CommitChunk(work, *chunk, dots);
      chunk->task.reset();
      spare_chunks_.push_back(std::move(chunk));
    }
    work.task.reset();
    work.folder.reset();
    dots.EndPairsBefore(SIZE_MAX);
  }

  // Queues the later chunks of a listed directory, as far as the chunks
  // queued in all stay within bounds. The directory under commit queues its
  // next chunk whatever the bound: the chunks queued ahead for the
  // directories after it may have taken every place, and they are taken
  // only once it is done.
  void QueueChunks(FolderWork& work, bool under_commit = false) {
    const std::size_t per_chunk = work.per_chunk;
    const std::size_t count = work.picks.size();
    while ((chunks_queued_ < shared_.chunks_ahead || (under_commit && work.chunks.empty())) &&
           work.next < count) {
      std::unique_ptr<Chunk> chunk = SpareChunk();
      chunk->begin = work.next;
      chunk->end = work.next + per_chunk < count ? work.next + per_chunk : count;
      work.next = chunk->end;
      Chunk* at = chunk.get();
      FolderWork* of = &work;
      SurveyShared* shared = &shared_;
      chunk->task = tasks_.Queue(
          [shared, of, at](long& reached) { return SurveyLater(*shared, *of, *at, reached); },
          true);
      work.chunks.push_back(std::move(chunk));
      ++chunks_queued_;
    }
  }

  // Where the chunks of the directory under commit leave room, the later
  // chunks of the directories queued after it whose listing is done: the
  // workers go on with them rather than wait for the last chunks of this
  // one (a folder of large files digested, say).
  void QueueChunksAhead() {
    for (const std::unique_ptr<FolderWork>& ahead : queued_) {
      if (chunks_queued_ >= shared_.chunks_ahead) return;
      FolderWork& work = *ahead;
      if (!OrderedTasks::IsDone(work.task) || work.task->lacked != OpenFailure::kNone) continue;
      if (work.chunks.empty() && work.next == 0) work.next = work.first.end;
      if (work.per_chunk == 0) work.per_chunk = LaterChunkFiles(shared_, work);
      QueueChunks(work);
    }
  }

  std::unique_ptr<Chunk> SpareChunk() {
    if (spare_chunks_.empty()) return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> chunk = std::move(spare_chunks_.back());
    spare_chunks_.pop_back();
    return chunk;
  }

  // The folders a full survey picks after the endings' entries count for
  // no pair.
  void CommitChunk(const FolderWork& work, Chunk& chunk, PairDots& dots) {
    const std::size_t paired = work.ends.empty() ? 0 : work.ends.back();
    for (std::size_t k = 0; k < chunk.results.size(); ++k) {
      dots.EndPairsBefore(chunk.begin + k);
      Result& result = chunk.results[k];
      const SurveyedEntry& s = result.surveyed;
      if (s.result == SurveyedEntry::kNoFile) continue;
      if (s.result == SurveyedEntry::kRead) {
        AddFile(store_, console_, work.dir, std::move(result.name), s);
        result_.bytes_read += s.bytes_read;
        result_.bytes_digested += s.bytes_digested;
      }
      if (chunk.begin + k < paired) dots.Counted();
    }
    chunk.results.clear();
  }

  SurveyShared& shared_;
  RecordStore& store_;
  Console& console_;
  OrderedTasks& tasks_;
  SubtreeExpansion& expansion_;
  ListsTaker& lists_;
  SurveyResult& result_;
  const Dir* last_queued_ = nullptr;
  std::deque<std::unique_ptr<FolderWork>> queued_;  // listed or being listed, in order
  std::size_t chunks_queued_ = 0;                   // later chunks queued and not yet taken
  std::vector<std::unique_ptr<FolderWork>> spare_folders_;
  std::vector<std::unique_ptr<Chunk>> spare_chunks_;
};

// With the default job count, a directory the configuration names on a
// network or FUSE file system grows the workers, once for the run.
void FitWorkers(Host& host, Workers* workers, const RecordStore& store) {
  if (workers == nullptr || workers->threads() >= kRemoteJobs) return;
  for (const Dir* dir = store.dirs.first; dir != nullptr; dir = dir->next) {
    if (dir->parent != nullptr || !host.IsRemote(PathOf(*dir))) continue;
    workers->Grow(kRemoteJobs);
    return;
  }
}

}  // namespace

SurveyResult SurveyAll(Host& host, ListingCache& listings, Workers* workers, RecordStore& store,
                       Console& console, SurveyPlan plan) {
  SurveyResult result;
  std::vector<NamePattern> patterns = Patterns(store);
  if (plan.may_grow) FitWorkers(host, workers, store);
  // On a network share a listing waits for the server as long as a file
  // does: the subtrees are read whole first, with every worker, rather than
  // behind the files of the folders surveyed meanwhile.
  bool remote = false;
  for (const Dir* dir : plan.subtrees) remote = remote || host.IsRemote(PathOf(*dir));
  const Exclusions* exclusions =
      plan.exclusions != nullptr && !plan.exclusions->empty() ? plan.exclusions : nullptr;
  const bool packages = plan.details.packages != nullptr;
  SurveyShared shared{listings,
                      patterns,
                      &plan.details,
                      {},
                      plan.full,
                      exclusions,
                      plan.name_unreached_lines,
                      kFilesPerChunk,
                      kChunksAhead,
                      packages ? host.CurrentFolder() : std::string(),
                      packages && host.FileNameRules().windows_paths,
                      false};
  {
    OrderedTasks tasks(workers, [&host] { host.ForgetFolders(); });
    SubtreeExpansion expansion(std::move(plan.subtrees), store, listings, tasks,
                               {plan.full, exclusions});
    if (remote) expansion.Finish();
    ListsTaker lists(plan.lists, console, expansion);
    SurveyDetails asked;
    if (plan.lists != nullptr && plan.lists->FilesWait()) {
      lists.Poll(true);
      // What the lists ask, beyond what the run's kind asks already.
      asked = plan.details;
      asked.details = plan.details.details || plan.lists->NeedsDetails();
      asked.digest_paths = &plan.lists->DigestPaths();
      shared.details = &asked;
    }
    FitChunks(shared);
    if (!patterns.empty()) {
      FolderSurvey(shared, store, console, tasks, expansion, lists, result).Run();
    }
    expansion.Finish();
    lists.Poll(true);
  }
  // What the survey did not take serves no one, nor do the folders the host
  // keeps open.
  listings.Clear();
  host.ForgetFolders();
  store.SortDetails();
  return result;
}
