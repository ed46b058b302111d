#include "judge/path_order.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

#include "basics/paths.h"
#include "parallel/parallel_sort.h"

namespace {

// The path of a file as the pieces JoinPath would join: the folder's path,
// a separator where it needs one, and the name (the folder's path alone for
// a line's folder itself).
struct PathPieces {
  std::string_view piece[3];
};

PathPieces PiecesOf(const std::string& folder, const FoundFile& file) {
  if (file.name == kFolderItself) return {{folder, {}, {}}};
  bool separator = !folder.empty() && folder.back() != '/';
  return {{folder, separator ? std::string_view("/") : std::string_view(), file.name}};
}

bool PiecesBefore(const PathPieces& pa, const PathPieces& pb) {
  int i = 0, j = 0;
  std::size_t at_a = 0, at_b = 0;
  for (;;) {
    while (i < 3 && at_a == pa.piece[i].size()) ++i, at_a = 0;
    while (j < 3 && at_b == pb.piece[j].size()) ++j, at_b = 0;
    if (i == 3 || j == 3) return i == 3 && j < 3;
    std::size_t n = std::min(pa.piece[i].size() - at_a, pb.piece[j].size() - at_b);
    int c = std::memcmp(pa.piece[i].data() + at_a, pb.piece[j].data() + at_b, n);
    if (c != 0) return c < 0;
    at_a += n;
    at_b += n;
  }
}

}  // namespace

std::vector<uint32_t> PathOrder(const std::vector<const FoundFile*>& files, Workers* workers) {
  // The folder's path of every directory, made once (a directory's files
  // come one after another in the order the survey found them).
  std::unordered_map<const Dir*, std::string> known;
  std::vector<const std::string*> folders(files.size());
  const Dir* last = nullptr;
  const std::string* path = nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Dir* dir = files[i]->dir;
    if (i == 0 || dir != last) {
      auto at = known.find(dir);
      if (at == known.end())
        at = known.emplace(dir, dir != nullptr ? FolderMatchPath(*dir) : "").first;
      path = &at->second;
      last = dir;
    }
    folders[i] = path;
  }
  std::vector<uint32_t> order(files.size());
  std::iota(order.begin(), order.end(), 0u);
  StableSortInParts(workers, order, [&files, &folders](uint32_t a, uint32_t b) {
    const FoundFile& fa = *files[a];
    const FoundFile& fb = *files[b];
    if (folders[a] == folders[b] && fa.name != kFolderItself && fb.name != kFolderItself) {
      return fa.name < fb.name;
    }
    return PiecesBefore(PiecesOf(*folders[a], fa), PiecesOf(*folders[b], fb));
  });
  return order;
}
