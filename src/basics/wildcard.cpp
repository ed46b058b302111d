/*
 * Matches names against wildcard patterns. GlobMatches does the matching proper; MatchPattern puts
 * the special cases for a final ".*" or "." on top of it, always ignoring case. NamePattern sorts
 * its pattern once when built, so that Matches can answer at once, compare only the tail, or fall
 * back to MatchPattern, with the same result each way.
 */
#include "basics/wildcard.h"

#include <utility>

#include "basics/text.h"

bool GlobMatches(std::string_view pattern, std::string_view name, bool fold_case) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first takes nothing; `resume` marks where the text after it was last tried.
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || pattern[p] == name[n] ||
                (fold_case && AsciiLower(pattern[p]) == AsciiLower(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one character more. With "*ab" and "aab", the 'b'
      // fails at the second 'a', and the retry from there matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The design's directory searches ignore case.
bool Glob(std::string_view pattern, std::string_view name) {
  return GlobMatches(pattern, name, true);
}

bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name) {
  std::size_t size = pattern.size();
  if (size >= 2 && pattern.substr(size - 2) == ".*") {
    // The second try drops the ".*", so "READ*.*" finds "README" through "READ*".
    return Glob(pattern, name) || (!HasDot(name) && Glob(pattern.substr(0, size - 2), name));
  }
  if (size >= 1 && pattern[size - 1] == '.') {
    return !HasDot(name) && Glob(pattern.substr(0, size - 1), name);
  }
  return Glob(pattern, name);
}

NamePattern::NamePattern(std::string pattern) : pattern_(std::move(pattern)) {
  any_ = pattern_ == "*" || pattern_ == "*.*";
  std::string_view rest = std::string_view(pattern_).substr(pattern_.empty() ? 0 : 1);
  // An ending with a final '.' is left to MatchPattern, where that dot means a name without dots
  // and not a literal character.
  ending_ = !any_ && !pattern_.empty() && pattern_[0] == '*' &&
            rest.find_first_of("*?") == std::string_view::npos && !rest.empty() &&
            rest.back() != '.';
}

bool NamePattern::Matches(std::string_view name) const {
  if (any_) return true;
  if (!ending_) return MatchPattern(pattern_, name);
  // The length leaves out the star: for "*.EXE" the last 4 characters are compared, and a shorter
  // name cannot match.
  std::size_t length = pattern_.size() - 1;
  if (name.size() < length) return false;
  const char* tail = name.data() + name.size() - length;
  for (std::size_t i = 0; i < length; ++i) {
    if (AsciiLower(tail[i]) != AsciiLower(pattern_[i + 1])) return false;
  }
  return true;
}
