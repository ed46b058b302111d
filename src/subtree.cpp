// Subtree expansion, in pre-order without recursion: one level per
// directory being expanded, each holding the subdirectories still to be
// visited. No folder stays open while a level below is expanded, so a tree
// of any depth takes one open folder at a time. The listings of the
// directories still to be visited are read ahead (read_ahead.h), a bounded
// number at a time, while this thread appends the records in pre-order; with
// no workers it lists each directory itself as it comes to it.
#include "subtree.h"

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

// The listing of one directory, read ahead or when it is come to.
struct Listing {
  std::string path;
  FolderId id;
  std::vector<SubDir> subdirs;
  bool out_of_memory = false;  // what the listing needed could not be allocated
  ReadAhead::Ticket ticket;    // null: not read ahead

  OpenFailure Read() {
    try {
      return SubDirsOf(path, id, subdirs);
    } catch (const std::bad_alloc&) {
      subdirs.clear();
      out_of_memory = true;
      return OpenFailure::kNone;
    }
  }
};

// At most this many listings are read ahead and not yet taken.
constexpr std::size_t kListingsAhead = 256;
static_assert(kListingsAhead >= 1, "a listing can always be read ahead or now");

struct Level {
  Dir* dir;
  std::vector<SubDir> subdirs;
  std::vector<std::unique_ptr<Listing>> ahead;  // one per subdir (null: listed when come to)
  std::size_t next = 0;
};

class Expansion {
 public:
  Expansion() : ahead_(TheWorkers()) {}

  void Run(Dir* dir) {
    std::vector<Level> pending;
    pending.push_back(MakeLevel(dir, Take(nullptr, *dir)));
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
      std::vector<SubDir> below = Take(std::move(level.ahead[k]), *child);
      pending.push_back(MakeLevel(child, std::move(below)));
    }
  }

 private:
  // The subdirectories of `dir`: read ahead, or now.
  std::vector<SubDir> Take(std::unique_ptr<Listing> listing, const Dir& dir) {
    if (listing != nullptr) {
      ahead_.Take(listing->ticket);
      --outstanding_;
    } else {
      listing = std::make_unique<Listing>();
      listing->path = PathOf(dir);
      listing->id = dir.id;
      Listing* at = listing.get();
      ahead_.Run([at] { return at->Read(); });
    }
    if (listing->out_of_memory) OutOfMemory("working memory");
    return std::move(listing->subdirs);
  }

  Level MakeLevel(Dir* dir, std::vector<SubDir> subdirs) {
    Level level{dir, std::move(subdirs), {}, 0};
    level.ahead.resize(level.subdirs.size());
    if (!ahead_.has_workers()) return level;
    for (std::size_t k = 0; k < level.subdirs.size() && outstanding_ < kListingsAhead; ++k) {
      auto listing = std::make_unique<Listing>();
      listing->path = PathOf(*dir) + level.subdirs[k].name + '\\';
      listing->id = level.subdirs[k].id;
      Listing* at = listing.get();
      listing->ticket = ahead_.Queue([at] { return at->Read(); });
      level.ahead[k] = std::move(listing);
      ++outstanding_;
    }
    return level;
  }

  ReadAhead ahead_;
  std::size_t outstanding_ = 0;  // listings queued and not yet taken
};

}  // namespace

void AddSubDirs(Dir* dir) {
  if (dir->path.empty() || dir->path.back() != '\\') dir->path += '\\';
  FitWorkersTo(PathOf(*dir));
  Expansion().Run(dir);
}
