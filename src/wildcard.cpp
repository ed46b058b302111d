/*
 * Matches by one scan that falls back to the latest '*'; the endings ".*" and "." lead to a scan
 * without them for names that have no dot.
 */
#include "wildcard.h"

#include "text.h"

namespace {

// Wildcard match with one backtrack point: linear in practice, never
// exponential.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The latest '*' takes one more character: "*ab" on "aab" fails at index 1, then matches
      // from there.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name) {
  std::size_t size = pattern.size();
  if (size >= 2 && pattern.substr(size - 2) == ".*") {
    // "README" fails "*.*" for want of a dot, then matches "*".
    return Glob(pattern, name) || (!HasDot(name) && Glob(pattern.substr(0, size - 2), name));
  }
  if (size >= 1 && pattern[size - 1] == '.') {
    return !HasDot(name) && Glob(pattern.substr(0, size - 1), name);
  }
  return Glob(pattern, name);
}
