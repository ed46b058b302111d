// The listing cache: a layer over any host that keeps the listings subtree
// expansion reads for the survey's opening of the same folders.
//
// Reading a folder is the dearest part of a survey but the files. A run
// reads every folder of a subtree once to expand it and then surveys it, so
// what the expansion read is kept and handed to the host again when the
// survey opens the folder; the host uses it only if the folder shows no
// change since, and reads it anew otherwise. Which listings may be kept at
// all (a later change is bound to show) is the host's word: Folder::Listing().
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/host.h"

class ListingCache {
 public:
  // Beyond this many entries in all no more listings are kept.
  static constexpr std::size_t kMostEntries = std::size_t{1} << 22;

  // A cache over `host`.
  explicit ListingCache(Host& host, std::size_t most_entries = kMostEntries)
      : host_(host), most_entries_(most_entries) {}

  // Subtree expansion's opening: the folder read anew, its listing kept for
  // the survey where the host allows it.
  std::unique_ptr<Folder> OpenToExpand(const FolderPlace& place, OpenFailure* failure = nullptr);
  // The survey's opening: a kept listing of the folder is taken (it serves
  // once) and offered to the host.
  std::unique_ptr<Folder> OpenToSurvey(const FolderPlace& place, OpenFailure* failure = nullptr);
  // Drops every kept listing (the end of a survey, a new run).
  void Clear();

 private:
  // A kept listing is found by the identity its folder was listed with in
  // its parent (or showed when it was opened), or for a place without a
  // known one by its path.
  struct Key {
    FolderId id;
    std::string path;
    bool operator<(const Key& other) const;
  };
  struct Kept {
    std::shared_ptr<const FolderListing> listing;
    std::size_t entries = 0;
  };
  using Node = std::map<Key, Kept>::node_type;

  static bool KeyOf(const FolderPlace& place, Key& key);

  Host& host_;
  const std::size_t most_entries_;
  std::mutex mutex_;
  std::map<Key, Kept> kept_;
  std::size_t entries_ = 0;
};
