// The entries a run leaves out: the path patterns of [EXCLUDE] and of
// --exclude, and the [DIRECTORIES] lines' folders as absolute names, for the
// patterns that are absolute. An excluded entry is neither surveyed nor
// listed nor missing, and an excluded folder is not entered.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basics/folder_place.h"
#include "basics/path_pattern.h"

class Exclusions {
 public:
  void Add(PathPattern pattern) { patterns_.push_back(std::move(pattern)); }
  bool empty() const { return patterns_.empty(); }

  // The [DIRECTORIES] line `line` (a place without a parent) is the folder
  // `absolute` (an absolute name, '/' between its names).
  void SetLine(const FolderPlace* line, std::string absolute);

  // True if the entry `below` (the path below its line, '/' between its
  // names) of the line `line` is excluded: a relative pattern matches
  // `below`, an absolute one the line's absolute name and `below`.
  bool Excludes(const FolderPlace* line, std::string_view below) const;

  // The same for the entry `name` of the folder `folder`.
  bool Excludes(const FolderPlace& folder, std::string_view name) const;

 private:
  std::vector<PathPattern> patterns_;
  std::unordered_map<const FolderPlace*, std::string> lines_;
};
