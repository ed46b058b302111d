// Path patterns are matched a folder name at a time: each name of the
// pattern against one name of the path, a "**" against any number of them.
// Both levels go as the classic matcher of '*' goes, without recursion: on
// a mismatch, the last star is tried one step further, so a match costs
// about the length of the path times the number of stars.
#include "basics/path_pattern.h"

#include "basics/ascii.h"
#include "basics/wildcard.h"

namespace {

bool IsSeparator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// The names of `path`, apart by '/'.
std::vector<std::string_view> NamesOf(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    names.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

// True if `text` begins as an absolute path does: with a separator (and on
// Windows with a drive and a separator).
bool IsAbsolute(std::string_view text, bool windows) {
  if (!text.empty() && IsSeparator(text[0], windows)) return true;
  return windows && text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' &&
         IsSeparator(text[2], windows);
}

}  // namespace

bool PathPattern::Make(std::string_view text, bool windows, PathPattern& pattern,
                       std::string& why) {
  if (text.empty()) return why = "Pattern is empty", false;
  if (text.find("***") != std::string_view::npos) return why = "Pattern holds ***", false;
  pattern = PathPattern();
  pattern.text_ = text;
  pattern.absolute_ = IsAbsolute(text, windows);
  // Separators made '/', doubled and trailing ones dropped, as the paths
  // it is matched against have them.
  std::string path;
  for (char c : text) {
    if (IsSeparator(c, windows)) {
      if (!path.empty() && path.back() == '/') continue;
      path += '/';
    } else {
      path += c;
    }
  }
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string_view rest = path;
  if (pattern.absolute_ && !rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  for (std::string_view name : NamesOf(rest)) pattern.segments_.emplace_back(name);
  if (pattern.absolute_ && path[0] == '/') pattern.segments_.insert(pattern.segments_.begin(), "");
  return true;
}

bool PathPattern::Matches(std::string_view path) const {
  if (path.empty()) return false;  // no entry has an empty path
  const std::vector<std::string_view> names = NamesOf(path);
  std::size_t p = 0, n = 0;
  std::size_t star = std::string::npos, resume = 0;
  while (n < names.size()) {
    if (p < segments_.size() && segments_[p] == "**") {
      star = p++;
      resume = n;
    } else if (p < segments_.size() && GlobMatches(segments_[p], names[n], false)) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < segments_.size() && segments_[p] == "**") ++p;
  return p == segments_.size();
}
