// Subtree expansion, in pre-order without recursion: one level per
// directory being expanded, each holding the subdirectories still to be
// visited. No folder stays open while a level below is expanded, so a tree
// of any depth takes one open folder at a time (the host keeps a few more to
// open folders through their parents). The listings of the directories
// still to be visited are read ahead (read_ahead.h), a bounded number at a
// time, while this thread appends the records in pre-order; with no workers
// it lists each directory itself as it comes to it.
#include "inputs/expansion.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "host/host.h"
#include "host/listing_cache.h"
#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"

namespace {

// A directory below the one being expanded, as its listing showed it.
struct SubDir {
  std::string name;
  FolderId id;
};

// The directories in the folder at `place`, in the order the host lists
// them; hidden and system directories are left out unless `rules` keep
// them, and excluded ones always. The folder is read whole and closed
// before anything below is looked at; the survey opens it again later, and
// the listing cache keeps what was read for that. `opened` is the identity
// the folder showed when it was opened, where the host tells it: then the
// directories' identities are left to their own openings (on the workers)
// rather than looked up here one after the other. The resource it lacked,
// if any (`found` is then incomplete).
OpenFailure SubDirsOf(ListingCache& listings, const FolderPlace& place, const ExpansionRules& rules,
                      std::vector<SubDir>& found, FolderId& opened) {
  found.clear();
  OpenFailure failure = OpenFailure::kNone;
  std::unique_ptr<Folder> folder = listings.OpenToExpand(place, &failure);
  if (folder == nullptr) return LacksResources(failure) ? failure : OpenFailure::kNone;
  opened = folder->Identity();
  std::size_t may_be_directories = 0;
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    EntryKind kind = folder->Entry(i).kind;
    if (kind == EntryKind::kDirectory || kind == EntryKind::kUnknown) ++may_be_directories;
  }
  found.reserve(may_be_directories);
  const bool excluding = rules.exclusions != nullptr && !rules.exclusions->empty();
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    FolderEntry entry = folder->Entry(i);
    if (!rules.hidden && (entry.attrib & (kAttrHidden | kAttrSystem)) != 0) continue;
    if (folder->KindOf(i) != EntryKind::kDirectory) continue;
    if (excluding && rules.exclusions->Excludes(place, entry.name)) continue;
    found.push_back({std::string(entry.name), opened.known ? FolderId() : folder->IdentityOf(i)});
  }
  return OpenFailure::kNone;
}

// At most this many listings are read ahead and not yet taken. The workers
// read the tree breadth first while this thread takes it depth first, so
// the bound is wide: a listing read ahead holds no folder open, only the
// names of its subdirectories.
constexpr std::size_t kListingsAhead = 4096;
static_assert(kListingsAhead >= 1, "a listing can always be read ahead or now");

// The place of a directory read ahead before its Dir record exists: below
// its parent's Dir record, or below the place of a parent read ahead too,
// which it keeps (parents outlive the places below them). A chain of them
// is as long as the tree is deep, so the last of a chain lets go of the
// places above it one by one, not by a recursion as deep as the chain.
struct AheadPlace {
  AheadPlace(FolderPlace place_, std::shared_ptr<AheadPlace> up_)
      : place(std::move(place_)), up(std::move(up_)) {}
  ~AheadPlace() {
    std::shared_ptr<AheadPlace> next = std::move(up);
    // A place no one else holds goes when `next` moves on, its own `up`
    // taken out first.
    while (next != nullptr && next.use_count() == 1) next = std::move(next->up);
  }
  AheadPlace(const AheadPlace&) = delete;
  AheadPlace& operator=(const AheadPlace&) = delete;

  // Its identity is set by the task that lists it, before the places below
  // it are made; nothing else changes it.
  FolderPlace place;
  std::shared_ptr<AheadPlace> up;  // the parent's, when it is read ahead too
};

}  // namespace

// The listing of one directory, read ahead or when it is come to. A worker
// that reads it queues the listings of the directories it found at once
// (while fewer than kListingsAhead are ahead), so the expansion's own thread
// finds them read when it comes to them.
struct SubtreeExpansion::Listing {
  const FolderPlace* place = nullptr;  // a Dir record, or held's place
  std::shared_ptr<AheadPlace> held;    // a place read ahead: kept alive here
  // The Dir record that is the place, where the task that lists it may set
  // its identity (it runs on the thread that makes the records, before the
  // record is handed on): not a root's, which the survey may open meanwhile.
  Dir* own = nullptr;
  FolderId id;  // the identity of the folder as it was listed
  std::vector<SubDir> subdirs;
  std::vector<std::unique_ptr<Listing>> ahead;  // one per subdir (null: listed when come to)
  OrderedTasks::Handle task;                    // null: not read ahead
};

struct SubtreeExpansion::Level {
  Dir* dir;
  std::vector<SubDir> subdirs;
  std::vector<std::unique_ptr<Listing>> ahead;
  std::size_t next = 0;
};

SubtreeExpansion::SubtreeExpansion(std::vector<Dir*> roots, RecordStore& store,
                                   ListingCache& listings, OrderedTasks& tasks,
                                   ExpansionRules rules)
    : roots_(std::move(roots)), store_(store), listings_(listings), tasks_(tasks), rules_(rules) {
  for (Dir* root : roots_) {
    if (root->name.empty() || root->name.back() != '\\') root->name += '\\';
  }
  StartRoot();
}

SubtreeExpansion::~SubtreeExpansion() = default;

const Dir* SubtreeExpansion::Frontier() const {
  if (next_root_ > roots_.size()) return nullptr;  // done
  return store_.dirs.last;
}

bool SubtreeExpansion::Step(bool may_wait) {
  if (Done()) return false;
  if (pending_.empty()) {
    // The root's level is the listing queued when it was started.
    if (!may_wait && !OrderedTasks::IsDone(root_listing_->task)) return false;
    pending_.push_back(Take(std::move(root_listing_), *roots_[next_root_ - 1]));
    return true;
  }
  Level& level = pending_.back();
  if (level.next == level.subdirs.size()) {
    pending_.pop_back();
    if (pending_.empty()) EndRoot();
    return true;
  }
  std::size_t k = level.next;
  std::unique_ptr<Listing>& ahead = level.ahead[k];
  if (!may_wait && ahead != nullptr && !OrderedTasks::IsDone(ahead->task)) return false;
  ++level.next;
  Dir* child = store_.AppendDir();
  child->parent = level.dir;
  child->subtree = true;
  child->name = std::move(level.subdirs[k].name);
  child->id = level.subdirs[k].id;
  std::unique_ptr<Listing> listing = std::move(ahead);
  pending_.push_back(Take(std::move(listing), *child));
  return true;
}

void SubtreeExpansion::Finish() {
  while (!Done()) Step(true);
}

// The records of a root's subtree go right behind the root's own, before
// those of the lines after it: the list ends at the root while its subtree
// is appended, and the lines after it follow once it is whole.
void SubtreeExpansion::StartRoot() {
  if (next_root_ == roots_.size()) {
    ++next_root_;  // done
    return;
  }
  Dir* root = roots_[next_root_++];
  rest_ = root->next;
  last_ = store_.dirs.last;
  root->next = nullptr;
  store_.dirs.last = root;
  root_listing_ = std::make_unique<Listing>();
  root_listing_->place = root;
  Listing* at = root_listing_.get();
  root_listing_->task = tasks_.Queue([this, at](long&) { return Read(*at); }, true);
  outstanding_.fetch_add(1);
}

void SubtreeExpansion::EndRoot() {
  store_.dirs.last->next = rest_;
  if (rest_ != nullptr) store_.dirs.last = last_;
  StartRoot();
}

// The level of `dir`: its subdirectories, read ahead or now.
SubtreeExpansion::Level SubtreeExpansion::Take(std::unique_ptr<Listing> listing, Dir& dir) {
  if (listing != nullptr) {
    tasks_.Take(listing->task);
    outstanding_.fetch_sub(1);
  } else {
    listing = std::make_unique<Listing>();
    listing->place = &dir;
    if (dir.parent != nullptr) listing->own = &dir;
    Listing* at = listing.get();
    tasks_.Run([this, at](long&) { return Read(*at); });
  }
  // A line's own record is never written: the listings read ahead below it
  // and the survey's openings of it look at it meanwhile.
  if (dir.parent != nullptr && !dir.id.known && listing->id.known) dir.id = listing->id;
  return {&dir, std::move(listing->subdirs), std::move(listing->ahead), 0};
}

// Reads one listing and queues the listings below it.
OpenFailure SubtreeExpansion::Read(Listing& listing) {
  FolderId opened;
  OpenFailure lacked = SubDirsOf(listings_, *listing.place, rules_, listing.subdirs, opened);
  if (lacked != OpenFailure::kNone) return lacked;
  listing.id = opened;
  // The places below find this one by its identity.
  if (!listing.place->id.known && opened.known) {
    if (listing.held != nullptr) listing.held->place.id = opened;
    if (listing.own != nullptr) listing.own->id = opened;
  }
  listing.ahead.resize(listing.subdirs.size());
  if (!tasks_.has_workers()) return OpenFailure::kNone;
  for (std::size_t k = 0; k < listing.subdirs.size(); ++k) {
    if (outstanding_.fetch_add(1) >= kListingsAhead) {
      outstanding_.fetch_sub(1);
      break;
    }
    const SubDir& subdir = listing.subdirs[k];
    auto below = std::make_unique<Listing>();
    below->held = std::make_shared<AheadPlace>(FolderPlace{listing.place, subdir.name, subdir.id},
                                               listing.held);
    below->place = &below->held->place;
    Listing* at = below.get();
    below->task = tasks_.Queue([this, at](long&) { return Read(*at); }, true);
    listing.ahead[k] = std::move(below);
  }
  return OpenFailure::kNone;
}
