#include "host/listing_cache.h"

#include <tuple>
#include <utility>

bool ListingCache::Key::operator<(const Key& other) const {
  return std::tie(id.known, id.device, id.inode, path) <
         std::tie(other.id.known, other.id.device, other.id.inode, other.path);
}

// Folders found by subtree expansion are known by their identity; a place
// without a parent by its path; a found folder whose identity its parent
// could not give is not kept.
bool ListingCache::KeyOf(const FolderPlace& place, Key& key) {
  if (place.id.known) {
    key.id = place.id;
    return true;
  }
  if (place.parent != nullptr) return false;
  key.path = place.name;
  return true;
}

std::unique_ptr<Folder> ListingCache::OpenToExpand(const FolderPlace& place, OpenFailure* failure) {
  std::unique_ptr<Folder> folder = host_.OpenFolder(place, nullptr, failure);
  if (folder == nullptr) return folder;
  Key key;
  // A folder whose identity its parent did not give is kept by the one its
  // opening showed, which its Dir record takes.
  if (!place.id.known && place.parent != nullptr) {
    key.id = folder->Identity();
    if (!key.id.known) return folder;
  } else if (!KeyOf(place, key)) {
    return folder;
  }
  std::shared_ptr<const FolderListing> listing = folder->Listing();
  if (listing == nullptr) return folder;
  std::size_t entries = folder->Count();
  // The map's node is made and dropped outside the lock, so that no thread
  // waits for the lock while another waits for the allocator.
  std::map<Key, Kept> made;
  made.emplace(std::move(key), Kept{std::move(listing), entries});
  Node node = made.extract(made.begin());
  Node replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = kept_.find(node.key());
    if (at != kept_.end()) {
      entries_ -= at->second.entries;
      replaced = kept_.extract(at);
    }
    if (entries_ + entries <= most_entries_) {
      kept_.insert(std::move(node));
      entries_ += entries;
    }
  }
  return folder;
}

std::unique_ptr<Folder> ListingCache::OpenToSurvey(const FolderPlace& place, OpenFailure* failure) {
  std::shared_ptr<const FolderListing> listing;
  Key key;
  if (KeyOf(place, key)) {
    Node taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto at = kept_.find(key);
      if (at != kept_.end()) {
        entries_ -= at->second.entries;
        taken = kept_.extract(at);
      }
    }
    if (!taken.empty()) listing = std::move(taken.mapped().listing);
  }
  return host_.OpenFolder(place, std::move(listing), failure);
}

void ListingCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.clear();
  entries_ = 0;
}
