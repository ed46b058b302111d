// Subtree expansion, in pre-order without recursion: one level per
// directory being expanded, each holding the subdirectories still to be
// visited. No folder stays open while a level below is expanded, so a tree
// of any depth takes one open folder at a time. The listings of the
// directories still to be visited are read ahead (read_ahead.h), a bounded
// number at a time, while this thread appends the records in pre-order; with
// no workers it lists each directory itself as it comes to it.
#include "subtree.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exit_status.h"
#include "platform.h"
#include "read_ahead.h"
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
// at; the survey opens it again later. The resource it lacked, if any
// (`found` is then incomplete).
OpenFailure SubDirsOf(const std::string& path, const FolderId& id, std::vector<SubDir>& found) {
  found.clear();
  ClearOpenFailure();
  std::unique_ptr<Folder> folder = TheHost().OpenFolder(path, id, true);
  if (folder == nullptr) return LastOpenFailure();
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    FolderEntry entry = folder->Entry(i);
    if ((entry.attrib & (kAttrHidden | kAttrSystem)) != 0) continue;
    if (folder->KindOf(i) != EntryKind::kDirectory) continue;
    found.push_back({std::string(entry.name), folder->IdentityOf(i)});
  }
  return OpenFailure::kNone;
}

// At most this many listings are read ahead and not yet taken. The workers
// read the tree breadth first while this thread takes it depth first, so
// the bound is wide: a listing read ahead holds no folder open, only the
// names of its subdirectories.
constexpr std::size_t kListingsAhead = 4096;
static_assert(kListingsAhead >= 1, "a listing can always be read ahead or now");

class Expansion;

// The listing of one directory, read ahead or when it is come to. A worker
// that reads it queues the listings of the directories it found at once
// (while fewer than kListingsAhead are ahead), so the expansion's own thread
// finds them read when it comes to them.
struct Listing {
  std::string path;
  FolderId id;
  std::vector<SubDir> subdirs;
  std::vector<std::unique_ptr<Listing>> ahead;  // one per subdir (null: listed when come to)
  bool out_of_memory = false;                   // what the listing needed could not be allocated
  ReadAhead::Ticket ticket;                     // null: not read ahead
};

struct Level {
  Dir* dir;
  std::vector<SubDir> subdirs;
  std::vector<std::unique_ptr<Listing>> ahead;
  std::size_t next = 0;
};

class Expansion {
 public:
  Expansion() : ahead_(TheWorkers()) {}

  void Run(Dir* dir) {
    std::vector<Level> pending;
    pending.push_back(Take(nullptr, *dir));
    while (!pending.empty()) {
      Level& level = pending.back();
      if (level.next == level.subdirs.size()) {
        pending.pop_back();
        continue;
      }
      std::size_t k = level.next++;
      Dir* child = AppendDir();
      child->path = PathOf(*level.dir) + level.subdirs[k].name + '\\';
      child->id = level.subdirs[k].id;
      std::unique_ptr<Listing> listing = std::move(level.ahead[k]);
      pending.push_back(Take(std::move(listing), *child));
    }
  }

 private:
  // The level of `dir`: its subdirectories, read ahead or now.
  Level Take(std::unique_ptr<Listing> listing, Dir& dir) {
    if (listing != nullptr) {
      ahead_.Take(listing->ticket);
      outstanding_.fetch_sub(1);
    } else {
      listing = std::make_unique<Listing>();
      listing->path = PathOf(dir);
      listing->id = dir.id;
      Listing* at = listing.get();
      ahead_.Run([this, at](long&) { return Read(*at); });
    }
    if (listing->out_of_memory) OutOfMemory("working memory");
    return {&dir, std::move(listing->subdirs), std::move(listing->ahead), 0};
  }

  // Reads one listing and queues the listings below it.
  OpenFailure Read(Listing& listing) {
    try {
      OpenFailure lacked = SubDirsOf(listing.path, listing.id, listing.subdirs);
      if (lacked != OpenFailure::kNone) return lacked;
      listing.ahead.resize(listing.subdirs.size());
      if (!ahead_.has_workers()) return OpenFailure::kNone;
      for (std::size_t k = 0; k < listing.subdirs.size(); ++k) {
        if (outstanding_.fetch_add(1) >= kListingsAhead) {
          outstanding_.fetch_sub(1);
          break;
        }
        auto below = std::make_unique<Listing>();
        below->path = listing.path + listing.subdirs[k].name + '\\';
        below->id = listing.subdirs[k].id;
        Listing* at = below.get();
        below->ticket = ahead_.Queue([this, at](long&) { return Read(*at); });
        listing.ahead[k] = std::move(below);
      }
    } catch (const std::bad_alloc&) {
      // The listings queued stay: the run ends when this one is taken.
      listing.out_of_memory = true;
    }
    return OpenFailure::kNone;
  }

  ReadAhead ahead_;
  std::atomic<std::size_t> outstanding_{0};  // listings queued and not yet taken
};

}  // namespace

void AddSubDirs(Dir* dir) {
  if (dir->path.empty() || dir->path.back() != '\\') dir->path += '\\';
  FitWorkersTo(PathOf(*dir));
  Expansion().Run(dir);
}
