/*
 * Brings paths from folder chains, path lists and file names to a form with '/' between names, so
 * that they can be compared as strings. For matching, only the line at the top of a chain is
 * normalised, while names below it are appended byte for byte. MatchPath and PathBuilder share
 * FolderMatchPath for this, the builder keeping its last result. Absolute names take a separate
 * way, where PathSpelling decides what separates and what counts as a root.
 */
#include "basics/paths.h"

#include <algorithm>
#include <vector>

#include "basics/ascii.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string NormalisedFolder(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (IsSeparator(c)) {
      if (out.empty() || out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  // The size test keeps a lone "/"; otherwise "D:\a\\b\" becomes "D:/a/b".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder gives the name alone, with no '/' before it that would make it absolute.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

// The folders of a chain from the one below its top down to `folder`.
std::vector<const FolderPlace*> ChainBelowTop(const FolderPlace& folder, const FolderPlace*& top) {
  // The top place is left out of the chain and handed back through `top`, because its name is a
  // path to normalise and the others are plain names.
  std::vector<const FolderPlace*> chain;
  top = &folder;
  for (; top->parent != nullptr; top = top->parent) chain.push_back(top);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

std::string FolderMatchPath(const FolderPlace& folder) {
  const FolderPlace* top = nullptr;
  std::vector<const FolderPlace*> chain = ChainBelowTop(folder, top);
  std::string path = NormalisedFolder(top->name);
  for (const FolderPlace* below : chain) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += below->name;
  }
  return path;
}

std::string MatchPath(const FolderPlace& folder, std::string_view name) {
  if (name == kFolderItself) return FolderMatchPath(folder);
  return JoinPath(FolderMatchPath(folder), name);
}

std::string MatchPath(std::string_view line, std::string_view below, ListSeparators separators) {
  if (separators == ListSeparators::kSlashOnly) {
    if (below == kFolderItself) return NormalisedFolder(line);
    return JoinPath(NormalisedFolder(line), below);
  }
  // Only the folders of `below` are normalised, together with the line: "D:\a" and "b\c/d" give
  // "D:/a/b/c/d". The last name is joined as it stands, so a '\' in it survives.
  std::size_t slash = below.rfind('/');
  if (slash == std::string_view::npos) return JoinPath(NormalisedFolder(line), below);
  std::string folder(line);
  folder += '/';
  folder += below.substr(0, slash);
  return JoinPath(NormalisedFolder(folder), below.substr(slash + 1));
}

PathParts PartsOf(const FolderPlace& folder, std::string_view name) {
  // The [DIRECTORIES] line is the place at the top of the chain; the names
  // below it stand as the host gave them.
  const FolderPlace* top = nullptr;
  std::vector<const FolderPlace*> chain = ChainBelowTop(folder, top);
  PathParts parts;
  parts.line = NormalisedFolder(top->name);
  for (const FolderPlace* below : chain) {
    parts.below += below->name;
    parts.below += '/';
  }
  parts.below += name;
  return parts;
}

const std::string& PathBuilder::Of(const FolderPlace* folder, std::string_view name) {
  if (folder == nullptr) {
    path_.assign(name);
    return path_;
  }
  // The folder is recognised by its address, so a place and its parents must stay unchanged while
  // the builder is used for them.
  if (!has_folder_ || folder != folder_) {
    part_ = FolderMatchPath(*folder);
    folder_ = folder;
    has_folder_ = true;
  }
  path_.assign(part_);
  if (name == kFolderItself) return path_;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += name;
  return path_;
}

namespace {

bool Separates(const PathSpelling& spelling, char c) {
  return c == '/' || (spelling.windows && c == '\\');
}

// The length of the start of an absolute name that ".." cannot go above:
// "/" ("//server/share/" and "C:/" where the host spells names so), 0 when
// `name` is relative.
std::size_t RootLength(const PathSpelling& spelling, const std::string& name) {
  if (spelling.windows) {
    if (name.size() >= 3 && IsAsciiLetter(name[0]) && name[1] == ':' &&
        Separates(spelling, name[2])) {
      return 3;
    }
    if (name.size() >= 2 && Separates(spelling, name[0]) && Separates(spelling, name[1])) {
      // Takes in the server and the share with the separator after each: "//srv/share/x" gives 12.
      // A name that ends sooner is root throughout.
      std::size_t at = 2, parts = 0;
      while (at < name.size() && parts < 2) {
        if (Separates(spelling, name[at])) ++parts;
        ++at;
      }
      return at;
    }
  }
  return !name.empty() && Separates(spelling, name[0]) ? 1 : 0;
}

}  // namespace

// Works on the text alone: no link is followed and nothing need exist. "../x/./y" seen from
// "/home" becomes "/x/y".
std::string AbsoluteName(const PathSpelling& spelling, const std::string& current,
                         const std::string& name) {
  std::string full = name;
  if (RootLength(spelling, name) == 0) {
    bool ends = !current.empty() && Separates(spelling, current.back());
    full = current + (ends ? "" : "/") + name;
  }
  std::size_t root = RootLength(spelling, full);
  std::string out = full.substr(0, root);
  for (char& c : out) {
    if (Separates(spelling, c)) c = '/';
  }
  std::vector<std::string> parts;
  std::size_t at = root;
  // An `at` equal to the size is still allowed; it yields an empty part, which is dropped like
  // those between doubled separators.
  while (at <= full.size()) {
    std::size_t end = at;
    while (end < full.size() && !Separates(spelling, full[end])) ++end;
    std::string part = full.substr(at, end - at);
    if (part == "..") {
      // At the root there is nothing left to drop, so "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first part needs no '/', as a root followed by parts already ends with one.
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// Separators are not equated here, so both names should come from AbsoluteName, which writes them
// all as '/'.
bool SameFileName(const PathSpelling& spelling, const std::string& a, const std::string& b) {
  if (!spelling.windows) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsDeviceName(std::string_view name) {
  // Cut at the first dot, then freed of trailing spaces: "nul.tar.gz" and "con .txt" both count. A
  // folder before the name would hide it, so pass the last name only.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}
