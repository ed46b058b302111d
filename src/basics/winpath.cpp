#include "basics/winpath.h"

#include <vector>

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool HasDrive(std::u16string_view path) {
  return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':';
}

// An absolute path split into its root ("\\?\C:" or "\\?\UNC\server\share")
// and the rest.
struct Split {
  std::u16string root;
  std::u16string_view rest;
};

// The root and rest of `path`, which is absolute: "C:\..." or "\\server\share...".
Split SplitAbsolute(std::u16string_view path) {
  if (HasDrive(path)) return {u"\\\\?\\" + std::u16string(path.substr(0, 2)), path.substr(2)};
  // "\\server\share\rest": the server and the share are the root.
  std::size_t at = 2, parts = 0;
  while (at < path.size() && parts < 2) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    ++parts;
    at = end < path.size() ? end + 1 : end;
  }
  std::u16string root = u"\\\\?\\UNC\\" + std::u16string(path.substr(2, at - 2));
  while (!root.empty() && IsSeparator(root.back())) root.pop_back();
  for (char16_t& c : root) c = c == u'/' ? u'\\' : c;
  return {root, path.substr(at)};
}

// Adds the components of `rest` to `parts`, "." left out, ".." taking one
// back (never beyond the root).
void AddComponents(std::u16string_view rest, std::vector<std::u16string>& parts) {
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view part = rest.substr(at, end - at);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
}

}  // namespace

std::u16string LongPath(std::u16string_view path, std::u16string_view current,
                        const std::function<std::u16string(char16_t drive)>& drive_current) {
  if (path.substr(0, 4) == u"\\\\?\\" || path.substr(0, 4) == u"\\\\.\\")
    return std::u16string(path);
  std::u16string base;  // the absolute folder `rest` is relative to
  std::u16string_view rest = path;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    base.clear();  // a share: the path is absolute
  } else if (HasDrive(path) && path.size() >= 3 && IsSeparator(path[2])) {
    base.clear();
  } else if (HasDrive(path)) {
    base = (current.size() >= 2 && HasDrive(current) && (current[0] | 0x20) == (path[0] | 0x20))
               ? std::u16string(current)
               : drive_current(path[0]);
    rest = path.substr(2);
  } else if (!path.empty() && IsSeparator(path[0])) {
    base = SplitAbsolute(current).root.substr(4);  // the root of the current drive or share
    if (base.substr(0, 4) == u"UNC\\") base = u"\\\\" + base.substr(4);
    rest = path.substr(1);
  } else {
    base = std::u16string(current);
  }
  std::u16string absolute =
      base.empty() ? std::u16string(path) : base + u"\\" + std::u16string(rest);
  Split split = SplitAbsolute(absolute);
  std::vector<std::u16string> parts;
  AddComponents(split.rest, parts);
  std::u16string out = split.root;
  for (const std::u16string& part : parts) out += u"\\" + part;
  if (parts.empty()) out += u"\\";
  return out;
}
