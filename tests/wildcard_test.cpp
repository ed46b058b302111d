// Wildcard names.
#include "basics/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// ASCII letters match in either case, but "ä*" does not match "Ä". A '?' takes exactly one
// character, so "T?OL.EXE" refuses both "TOL.EXE" and "TOOOL.EXE". The dot in "*.*" needs no dot
// in the name, and a final dot as in "*." admits only names without an extension.
TEST(MatchPatternTest, Wildcards) {
  const MatchCase cases[] = {
      {"*.EXE", "TOOL.EXE", true},
      {"*.EXE", "tool.exe", true},
      {"*.EXE", "TOOL.EXE.BAK", false},
      {"*.EXE", "TOOLEXE", false},
      {"*.EXE", ".EXE", true},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"*.*", "", true},
      {"*", "anything.at.all", true},
      {"T?OL.EXE", "TOOL.EXE", true},
      {"T?OL.EXE", "TOL.EXE", false},
      {"T?OL.EXE", "TOOOL.EXE", false},
      {"A*.*", "ABC", true},
      {"A*.*", "BC", false},
      {"*.", "README", true},
      {"*.", "READ.ME", false},
      {"R*.", "README", true},
      {"*.DLL", "x.dll.DLL", true},
      {"*A*B*C", "xxAyyBzzC", true},
      {"*A*B*C", "xxAyyBzz", false},
      {"ä*", "Ä", false},
      {"*.e?e", "a.EXE", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// The name holds no 'b', so a matcher that retried every split of the 5000 letters among the stars
// would practically never return.
TEST(MatchPatternTest, NoExponentialBacktracking) {
  std::string name(5000, 'a');
  EXPECT_FALSE(MatchPattern("*a*a*a*a*a*a*a*a*b", name));
}

}  // namespace
