// Where a folder is, as a plain value the host opens: a path as the
// configuration names it, or a folder listed in another one by its own
// name, with the identity that listing gave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Device and inode on POSIX; the volume serial and file index on Windows.
// Two folders with the same identity are the same folder. `known` is false
// where the host gave none.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
};

// A folder without a parent is the path `name` (as written, relative to the
// current folder or not); one with a parent is the entry `name` of its
// parent's listing, and `id` the identity that listing gave it (or, where
// the host tells it when a folder is opened, its own opening: unknown until
// then). A host opens
// such a folder through its parent, so that no path grows with the depth.
// Parents outlive the places below them.
struct FolderPlace {
  const FolderPlace* parent = nullptr;
  std::string name;
  FolderId id;
};

// The path of a place: a path as it stands; below a parent, the parent's
// path, the name and a backslash (and a backslash between the two where
// the parent's path has none at its end).
std::string PlacePath(const FolderPlace& place);
// The length PlacePath would give, without building it.
std::size_t PlacePathLength(const FolderPlace& place);
