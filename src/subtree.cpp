// Subtree expansion, in pre-order without recursion: one level per
// directory being expanded, each holding the subdirectories still to be
// visited. No folder stays open while a level below is expanded, so a tree
// of any depth takes one open folder at a time. With workers, the listings
// of the directories still to be visited are read ahead by them, a bounded
// number at a time, while this thread appends the records in pre-order as
// before.
#include "subtree.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "exit_status.h"
#include "platform.h"
#include "workers.h"

namespace {

// A directory below the one being expanded, as its listing showed it.
struct SubDir {
  std::string name;
  FolderId id;
};

// The directories in the folder at `path` (which ends with a backslash), in
// the order the host lists them; hidden and system directories are left
// out. The folder is read whole and closed before anything below is looked
// at; the survey opens it again later.
std::vector<SubDir> SubDirsOf(const std::string& path, const FolderId& id) {
  std::vector<SubDir> found;
  std::unique_ptr<Folder> folder = TheHost().OpenFolder(path, id, true);
  if (folder == nullptr) return found;
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    FolderEntry entry = folder->Entry(i);
    if ((entry.attrib & (kAttrHidden | kAttrSystem)) != 0) continue;
    if (folder->KindOf(i) != EntryKind::kDirectory) continue;
    found.push_back({std::string(entry.name), folder->IdentityOf(i)});
  }
  return found;
}

// The listing of one directory, read by a worker.
struct Prefetch {
  std::string path;
  FolderId id;
  std::vector<SubDir> subdirs;
  bool done = false;
  bool out_of_memory = false;  // the worker could not allocate what the listing needed
};

// Reads listings ahead on the run's workers, at most kAhead at a time.
class Prefetcher {
 public:
  static constexpr std::size_t kAhead = 256;

  explicit Prefetcher(Workers& workers) : workers_(workers) {}
  ~Prefetcher() {  // no job may outlive what it writes to
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

  // Starts reading the listing of `path`, or null when enough are under way.
  std::shared_ptr<Prefetch> Start(const std::string& path, const FolderId& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ >= kAhead) return nullptr;
    ++pending_;
    ++running_;
    auto prefetch = std::make_shared<Prefetch>();
    prefetch->path = path;
    prefetch->id = id;
    workers_.Post([this, prefetch] {
      std::vector<SubDir> subdirs;
      bool out_of_memory = false;
      try {
        subdirs = SubDirsOf(prefetch->path, prefetch->id);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      prefetch->subdirs = std::move(subdirs);
      prefetch->out_of_memory = out_of_memory;
      prefetch->done = true;
      --running_;
      done_.notify_all();
    });
    return prefetch;
  }

  // The subdirectories the prefetch found, once it is done. A worker that
  // ran out of memory ends the run from here.
  std::vector<SubDir> Wait(Prefetch& prefetch) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return prefetch.done; });
    --pending_;
    if (prefetch.out_of_memory) OutOfMemory("working memory");
    return std::move(prefetch.subdirs);
  }

 private:
  Workers& workers_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t pending_ = 0;  // started and not yet taken
  std::size_t running_ = 0;  // jobs not yet finished
};

struct Level {
  Dir* dir;
  std::vector<SubDir> subdirs;
  std::vector<std::shared_ptr<Prefetch>> ahead;  // with workers: one per subdir, or null
  std::size_t next = 0;
};

// The subdirectories of `dir`: read ahead by a worker, or now.
std::vector<SubDir> ListingOf(const Dir& dir, Prefetcher* prefetcher,
                              const std::shared_ptr<Prefetch>& ahead) {
  if (prefetcher != nullptr && ahead != nullptr) return prefetcher->Wait(*ahead);
  return SubDirsOf(dir.path, dir.id);
}

Level MakeLevel(Dir* dir, std::vector<SubDir> subdirs, Prefetcher* prefetcher) {
  Level level{dir, std::move(subdirs), {}, 0};
  if (prefetcher != nullptr) {
    for (const SubDir& subdir : level.subdirs) {
      level.ahead.push_back(prefetcher->Start(dir->path + subdir.name + '\\', subdir.id));
    }
  }
  return level;
}

}  // namespace

void AddSubDirs(Dir* dir) {
  if (dir->line_length == 0) dir->line_length = dir->path.size();  // the [DIRECTORIES] line
  if (dir->path.empty() || dir->path.back() != '\\') dir->path += '\\';
  std::unique_ptr<Prefetcher> prefetcher;
  if (TheWorkers() != nullptr) prefetcher = std::make_unique<Prefetcher>(*TheWorkers());
  std::vector<Level> pending;
  pending.push_back(MakeLevel(dir, ListingOf(*dir, nullptr, nullptr), prefetcher.get()));
  while (!pending.empty()) {
    Level& level = pending.back();
    if (level.next == level.subdirs.size()) {
      pending.pop_back();
      continue;
    }
    std::size_t k = level.next++;
    Dir* child = AppendDir();
    child->path = level.dir->path + level.subdirs[k].name + '\\';
    child->id = level.subdirs[k].id;
    child->line_length = level.dir->line_length;
    std::shared_ptr<Prefetch> ahead = prefetcher != nullptr ? level.ahead[k] : nullptr;
    std::vector<SubDir> below = ListingOf(*child, prefetcher.get(), ahead);
    pending.push_back(MakeLevel(child, std::move(below), prefetcher.get()));
  }
}
