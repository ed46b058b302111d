// Wildcard names, as the directory searches match them.
#pragma once

#include <string>
#include <string_view>

// Matches a name against the last component of a search pattern: '*' any run
// of characters, '?' exactly one, anything else itself with ASCII case
// ignored. A pattern ending in ".*" also matches a name without '.'; one
// ending in '.' (but not ".*") matches the names without '.' that match the
// pattern without that dot.
bool MatchPattern(std::string_view pattern, std::string_view name);

// Matches `name` against `pattern` ('*' any run of characters, '?' exactly
// one, anything else itself; ASCII case ignored where `fold_case`), with one
// backtrack point: linear in practice, never exponential.
bool GlobMatches(std::string_view pattern, std::string_view name, bool fold_case);

// A pattern prepared for matching many names: "*" followed by an ending
// without wildcards (".EXE"), the common case, is a comparison of the name's
// last characters; any other pattern is matched as MatchPattern matches it.
class NamePattern {
 public:
  explicit NamePattern(std::string pattern);
  bool Matches(std::string_view name) const;

 private:
  std::string pattern_;
  bool any_ = false;     // "*" or "*.*": every name
  bool ending_ = false;  // "*" and a plain ending
};
