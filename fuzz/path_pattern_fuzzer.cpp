// Path patterns: the input is a pattern, a NUL byte and a path. Every
// pattern is made or refused without harm; short ones are checked against
// a plain table-driven matcher of the same rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "basics/path_pattern.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    parts.emplace_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// match[i][j]: the first i characters of `pattern` match the first j of `name`.
bool NameGlob(std::string_view pattern, std::string_view name) {
  std::size_t columns = name.size() + 1;
  std::vector<char> match((pattern.size() + 1) * columns, 0);
  match[0] = 1;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    for (std::size_t j = 0; j <= name.size(); ++j) {
      char p = pattern[i - 1];
      bool m = p == '*'
                   ? match[(i - 1) * columns + j] || (j > 0 && match[i * columns + j - 1])
                   : j > 0 && (p == '?' || p == name[j - 1]) && match[(i - 1) * columns + j - 1];
      match[i * columns + j] = m;
    }
  }
  return match[pattern.size() * columns + name.size()];
}

// The same over folder names, "**" standing for any number of them.
bool TableMatch(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  std::size_t columns = path.size() + 1;
  std::vector<char> match((pattern.size() + 1) * columns, 0);
  match[0] = 1;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    for (std::size_t j = 0; j <= path.size(); ++j) {
      const std::string& p = pattern[i - 1];
      bool m = p == "**" ? match[(i - 1) * columns + j] || (j > 0 && match[i * columns + j - 1])
                         : j > 0 && NameGlob(p, path[j - 1]) && match[(i - 1) * columns + j - 1];
      match[i * columns + j] = m;
    }
  }
  return match[pattern.size() * columns + path.size()];
}

// A pattern as the matcher takes it: doubled and trailing separators off.
std::string Tidied(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t nul = bytes.find('\0');
  std::string_view text = bytes.substr(0, nul);
  std::string_view path = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);
  PathPattern pattern;
  std::string why;
  bool made = PathPattern::Make(text, false, pattern, why);
  Check(made == (!text.empty() && text.find("***") == std::string_view::npos));
  if (!made) return 0;
  bool matches = pattern.Matches(path);
  if (text.size() > 24 || path.size() > 48) return 0;
  std::string tidy = Tidied(text);
  bool expected = false;
  if (path.empty()) {
    expected = false;  // no entry has an empty path
  } else if (!tidy.empty() && tidy[0] == '/') {
    expected = !path.empty() && path[0] == '/' &&
               TableMatch(Split(std::string_view(tidy).substr(1)), Split(path.substr(1)));
  } else {
    expected = TableMatch(Split(tidy), Split(path));
  }
  Check(matches == expected);
  return 0;
}
