/*
 * Tests entries against the patterns in the order added, stopping at the first match; lines are
 * known by their record's address, which must therefore stay put.
 */
#include "records/exclusions.h"

#include "basics/paths.h"

void Exclusions::SetLine(const FolderPlace* line, std::string absolute) {
  lines_[line] = NormalisedFolder(absolute);
}

bool Exclusions::Excludes(const FolderPlace* line, std::string_view below) const {
  std::string whole;
  for (const PathPattern& pattern : patterns_) {
    if (!pattern.absolute()) {
      if (pattern.Matches(below)) return true;
      continue;
    }
    // Built at the first absolute pattern, then reused for later ones.
    if (whole.empty()) {
      auto at = lines_.find(line);
      // Without SetLine for this line, only relative patterns can exclude its entries.
      if (at == lines_.end()) continue;
      whole = JoinPath(at->second, below);
    }
    if (pattern.Matches(whole)) return true;
  }
  return false;
}

bool Exclusions::Excludes(const FolderPlace& folder, std::string_view name) const {
  if (patterns_.empty()) return false;
  const FolderPlace* line = &folder;
  while (line->parent != nullptr) line = line->parent;
  return Excludes(line, PartsOf(folder, name).below);
}
