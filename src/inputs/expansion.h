// Subtree expansion: a directory entry of the configuration that asks for
// its whole subtree becomes one Dir record per directory below it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/listing_cache.h"
#include "parallel/ordered_tasks.h"
#include "records/exclusions.h"
#include "records/store.h"

// The expansion of directory entries that ask for their whole subtrees: each
// root (already in the store's directory list) gets a trailing backslash,
// and one Dir per directory below it is appended right behind it, before
// the records after it, in pre-order and in the order the host lists them;
// each appended Dir keeps the identity its directory had when its parent
// was listed. Hidden and system directories are left out unless the rules
// keep them; excluded ones are left out always.
//
// The roots are expanded one after the other, a step at a time, so that the
// survey can take the records appended so far while the rest is being
// read. Made, stepped and finished on one thread; the listings are read
// ahead through `tasks` (made once the workers are fitted to the roots), and
// kept in `listings` for the survey's opening of the same folders.
// Which folders an expansion enters beyond the design's: hidden and system
// ones too (a full survey), and never those the exclusions name.
struct ExpansionRules {
  bool hidden = false;
  const Exclusions* exclusions = nullptr;
};

class SubtreeExpansion {
 public:
  SubtreeExpansion(std::vector<Dir*> roots, RecordStore& store, ListingCache& listings,
                   OrderedTasks& tasks, ExpansionRules rules = {});
  ~SubtreeExpansion();
  SubtreeExpansion(const SubtreeExpansion&) = delete;
  SubtreeExpansion& operator=(const SubtreeExpansion&) = delete;

  bool Done() const { return next_root_ > roots_.size(); }
  // The record whose `next` may still change: the list is final up to it.
  // Null once done.
  const Dir* Frontier() const;
  // Appends the next record, or ends a root's subtree. Unless `may_wait`,
  // does nothing and returns false when what it needs is not read yet (it
  // is left to the workers, which take listings before other work, so that
  // the list grows ahead of the survey).
  bool Step(bool may_wait);
  void Finish();

 private:
  struct Listing;
  struct Level;

  void StartRoot();
  void EndRoot();
  Level Take(std::unique_ptr<Listing> listing, Dir& dir);
  OpenFailure Read(Listing& listing);

  std::vector<Dir*> roots_;
  std::size_t next_root_ = 0;  // roots started; one more once done
  Dir* rest_ = nullptr;        // the records after the root under way
  Dir* last_ = nullptr;        // the list's last record before it
  std::unique_ptr<Listing> root_listing_;
  std::vector<Level> pending_;
  RecordStore& store_;
  ListingCache& listings_;
  OrderedTasks& tasks_;
  const ExpansionRules rules_;
  std::atomic<std::size_t> outstanding_{0};  // listings queued and not yet taken
};
