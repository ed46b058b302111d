/*
 * Builds a folder's path by following the parents up to the top place and writing the names back
 * down, with the length counted first for the reservation.
 */
#include "basics/folder_place.h"

#include <vector>

namespace {

bool EndsWithBackslash(const std::string& path) { return !path.empty() && path.back() == '\\'; }

}  // namespace

std::size_t PlacePathLength(const FolderPlace& place) {
  std::size_t length = 0;
  const FolderPlace* at = &place;
  for (; at->parent != nullptr; at = at->parent) length += at->name.size() + 1;
  // A top name with its own backslash gets no second one: "a" below "C:\" counts 2 + 3 + 0 = 5,
  // for "C:\a\".
  return length + at->name.size() + (place.parent != nullptr && !EndsWithBackslash(at->name));
}

std::string PlacePath(const FolderPlace& place) {
  std::vector<const FolderPlace*> chain;  // from the place up to its top
  for (const FolderPlace* at = &place; at != nullptr; at = at->parent) chain.push_back(at);
  std::string path;
  path.reserve(PlacePathLength(place));
  path += chain.back()->name;
  if (chain.size() > 1 && !EndsWithBackslash(path)) path += '\\';
  for (std::size_t k = chain.size() - 1; k-- > 0;) {
    path += chain[k]->name;
    path += '\\';
  }
  return path;
}
