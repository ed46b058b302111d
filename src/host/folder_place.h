// Where a folder is, as a plain value: a path as the configuration names it,
// or a folder listed in another one by its own name.
#pragma once

#include <string>

#include "host/folder_id.h"

// A folder without a parent is the path `name` (as written, relative to the
// current folder or not); one with a parent is the entry `name` of its
// parent's listing, and `id` the identity that listing gave it. A host opens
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
