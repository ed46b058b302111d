// The wildcard matcher: the input is a pattern, a NUL byte and a name.
//
// Short inputs are checked against a plain table-driven matcher.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "basics/wildcard.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// match[i][j]: the first i pattern characters match the first j name characters.
bool TableGlob(std::string_view pattern, std::string_view name) {
  std::size_t columns = name.size() + 1;
  std::vector<char> match((pattern.size() + 1) * columns, 0);
  match[0] = 1;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    char p = pattern[i - 1];
    for (std::size_t j = 0; j <= name.size(); ++j) {
      bool m = false;
      if (p == '*') {
        m = match[(i - 1) * columns + j] || (j > 0 && match[i * columns + j - 1]);
      } else if (j > 0 && (p == '?' || Lower(p) == Lower(name[j - 1]))) {
        m = match[(i - 1) * columns + j - 1];
      }
      match[i * columns + j] = m;
    }
  }
  return match[pattern.size() * columns + name.size()];
}

bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }

// The rules of the search pattern's last component, on top of the glob.
bool TableMatch(std::string_view pattern, std::string_view name) {
  std::size_t size = pattern.size();
  if (size >= 2 && pattern.substr(size - 2) == ".*") {
    return TableGlob(pattern, name) ||
           (!HasDot(name) && TableGlob(pattern.substr(0, size - 2), name));
  }
  if (size >= 1 && pattern.back() == '.') {
    return !HasDot(name) && TableGlob(pattern.substr(0, size - 1), name);
  }
  return TableGlob(pattern, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  std::string_view name = nul == std::string_view::npos ? "" : input.substr(nul + 1);
  bool matches = MatchPattern(pattern, name);
  if (pattern.size() <= 256 && name.size() <= 256 && matches != TableMatch(pattern, name)) {
    std::abort();
  }
  return 0;
}
