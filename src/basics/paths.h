// Paths as the program builds and compares them: the normalised form path
// lists match files by, the two parts a path list writes (the
// [DIRECTORIES] line and the path below it), and absolute names as a host
// spells them.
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

// The name that stands for a [DIRECTORIES] line's folder itself among the
// entries of a full survey: no entry of a folder can have it.
constexpr std::string_view kFolderItself = ".";

// The path of a folder as path lists match it: the [DIRECTORIES] line at the
// top of its chain normalised, then the name of every folder below it as
// the host gave it (a '\' in a POSIX name is no separator), '/' between.
std::string FolderMatchPath(const FolderPlace& folder);

// The whole path by which an entry named `name` in the folder at `folder`
// is matched with path-list entries: FolderMatchPath and the name (the
// folder's path alone for kFolderItself).
std::string MatchPath(const FolderPlace& folder, std::string_view name);

// How a path list's `below` separates its folders: lists of version 2 took
// '\' for a separator too; from version 3 on only '/' separates, and a '\'
// is part of a name.
enum class ListSeparators { kBoth, kSlashOnly };

// The whole path of a path-list entry's two parts (`below` has '/' between
// its parts, its last part a name, or kFolderItself for the line's folder).
std::string MatchPath(std::string_view line, std::string_view below,
                      ListSeparators separators = ListSeparators::kBoth);

// A file's path as a path list holds it: the [DIRECTORIES] line of its
// folder (the place at the top of the folder's chain), and the path below it.
struct PathParts {
  std::string line;
  std::string below;
};
PathParts PartsOf(const FolderPlace& folder, std::string_view name);

// The paths of a walk's files as MatchPath gives them, one after the other:
// the folder's part is made once for the files of one folder, which come one
// after another.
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
