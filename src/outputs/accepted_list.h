// A path list with what an audit found accepted into it: the text of the
// list rewritten, and the change list of what was accepted. Every line that
// is not accepted stays byte for byte as it was, so that a diff of the two
// lists shows exactly what was accepted:
// - an entry whose path was found and differs in a field it holds is
//   written with what was found (a digest where it had one);
// - an entry whose path was not found is dropped;
// - an entry found that nobody expects, below a [DIRECTORIES] line the list
//   has entries for, is added with the list's product tag, in path order;
// - with patterns, only the entries whose paths they match are touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "basics/path_pattern.h"
#include "judge/judge.h"

// What of a list's entries may be accepted: all of them, or those whose
// paths one of `patterns` matches (as exclusions match: a relative one the
// path below the line, an absolute one the line's folder as an absolute name
// `absolute_line` gives and the path below).
struct AcceptRules {
  std::vector<PathPattern> patterns;
  // The absolute name of a [DIRECTORIES] line's folder (normalised).
  std::string (*absolute_line)(std::string_view line, const void* context) = nullptr;
  const void* context = nullptr;
  bool windows = false;  // lines end in CR LF, which the text stream writes
};

struct AcceptedList {
  std::string text;     // the whole list, rewritten
  std::string changes;  // the change list of what was accepted
  long accepted = 0;    // entries rewritten, dropped or added
};

// Accepts into the list whose text is `list` (a path list of version 3) what
// `audit` found. The found entries are those of `audit` (in path order).
AcceptedList AcceptInto(const Audit& audit, std::string_view list, const AcceptRules& rules);
