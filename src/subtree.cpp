// Subtree expansion, in pre-order without recursion: one level per
// directory being expanded, each holding the subdirectories still to be
// visited. No search stays open while a level below is expanded, so a tree
// of any depth takes one open folder at a time.
#include "subtree.h"

#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// A directory below the one being expanded, as its listing showed it.
struct SubDir {
  std::string name;
  FolderId id;
};

// The directories in `dir` (whose path ends with a backslash), in the order
// the host returns them; hidden and system directories are left out. The
// search is read to its end and closed before anything below is looked at.
std::vector<SubDir> SubDirsOf(const Dir& dir) {
  std::vector<SubDir> found;
  std::unique_ptr<DirSearch> search = TheHost().Find(dir.path + "*.*", kAttrDirectory, dir.id);
  if (search == nullptr) return found;
  DirEntry entry;
  while (search->Next(entry)) {
    if ((entry.attrib & kAttrDirectory) == 0) continue;
    if ((entry.attrib & (kAttrHidden | kAttrSystem)) != 0) continue;
    if (entry.name == "." || entry.name == "..") continue;
    found.push_back({entry.name, entry.id});
  }
  return found;
}

}  // namespace

void AddSubDirs(Dir* dir) {
  struct Level {
    Dir* dir;
    std::vector<SubDir> subdirs;
    std::size_t next = 0;
  };
  if (dir->path.empty() || dir->path.back() != '\\') dir->path += '\\';
  std::vector<Level> pending;
  pending.push_back({dir, SubDirsOf(*dir)});
  while (!pending.empty()) {
    Level& level = pending.back();
    if (level.next == level.subdirs.size()) {
      pending.pop_back();
      continue;
    }
    const SubDir& subdir = level.subdirs[level.next++];
    Dir* child = AppendDir();
    child->path = level.dir->path + subdir.name + '\\';
    child->id = subdir.id;
    pending.push_back({child, SubDirsOf(*child)});
  }
}
