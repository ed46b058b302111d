// Paths as the program builds and compares them: the normalised form path
// lists match files by, the two parts a path list writes (the
// [DIRECTORIES] line and the path below it), the folder part the results
// show, and absolute names as a host spells them.
#pragma once

#include <string>
#include <string_view>

#include "basics/folder_place.h"

// A folder's path normalised: '\' and '/' both one separator, written '/';
// no doubled and no trailing separator (but a path of separators alone
// stays "/"). Bytes are kept as they are.
std::string NormalisedFolder(std::string_view path);

// `folder` (normalised) and `name` with one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The whole path by which a file named `name` in the folder at `folder` is
// matched with path-list entries: the folder normalised, and the name.
std::string MatchPath(const FolderPlace& folder, std::string_view name);

// The whole path of a path-list entry's two parts (`below` has '/' between
// its parts, its last part a name).
std::string MatchPath(std::string_view line, std::string_view below);

// A file's path as a path list holds it: the [DIRECTORIES] line of its
// folder (the place at the top of the folder's chain), and the path below it.
struct PathParts {
  std::string line;
  std::string below;
};
PathParts PartsOf(const FolderPlace& folder, std::string_view name);

// The folder part of a file's path as the results show it: the folder as
// the survey reached it, with '/' between folders and at its end (where it
// is not empty).
std::string ShownFolder(const FolderPlace& folder);

// The paths of a walk's files, one after the other: the folder's part is
// made once for the files of one folder, which come one after another.
class PathBuilder {
 public:
  // The path of the file `name` in `folder` (null: the name alone), valid
  // until the next call.
  const std::string& Of(const FolderPlace* folder, std::string_view name);

 private:
  const FolderPlace* folder_ = nullptr;
  bool has_folder_ = false;
  std::string part_;
  std::string path_;
};

// How a host spells absolute names: with `windows`, '\' separates too, a
// drive letter's or a UNC name's start is a root, and names are compared
// without regard to the case of ASCII letters.
struct PathSpelling {
  bool windows = false;
};

// An absolute file name for `name` seen from the folder `current` (an
// absolute path): "." and ".." resolved, the separators made '/'.
std::string AbsoluteName(const PathSpelling& spelling, const std::string& current,
                         const std::string& name);

// True if two absolute names name the same file as the host compares names.
bool SameFileName(const PathSpelling& spelling, const std::string& a, const std::string& b);

// True if `name` is one of the device names of Windows hosts (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9), in any case, with or without an ending: such a
// name names the device wherever it stands.
bool IsDeviceName(std::string_view name);
