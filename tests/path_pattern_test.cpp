// Path patterns: '*' and '?' within a name, "**" across folders, bytes as
// they are, and absolute patterns against the whole path.
#include "basics/path_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "records/exclusions.h"

namespace {

struct PatternCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(PathPatternTest, Matches) {
  const PatternCase cases[] = {
      {"var/cache", "var/cache", true},
      {"var/cache", "var/cache/x", false},  // a folder's entries go with it: never entered
      {"var/cache", "var/caches", false},
      {"*.log", "a.log", true},
      {"*.log", "logs/a.log", false},  // '*' stays within one name
      {"**/*.log", "a.log", true},     // "**" stands for no folder too
      {"**/*.log", "x/y/z/a.log", true},
      {"**", "anything/at/all", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/x/y/c", false},
      {"a/**", "a", true},
      {"?.EXE", "A.EXE", true},
      {"?.EXE", "AB.EXE", false},
      {"?", "/", false},
      {"*.EXE", "a.exe", false},  // no case folded
      {"a\\b", "a\\b", true},     // a POSIX name's backslash is a byte like any other
      {"a\\b", "a/b", false},
      {"caf\xc3\xa9", "caf\xc3\xa9", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"/srv/tmp/**", "/srv/tmp/x", true},
      {"/srv/tmp", "/srv/tmp", true},
      {"/srv/tmp", "/srv/tmpx", false},
      {"var//cache/", "var/cache", true},  // separators as paths have them
  };
  for (const PatternCase& c : cases) {
    PathPattern pattern;
    std::string why;
    ASSERT_TRUE(PathPattern::Make(c.pattern, false, pattern, why)) << c.pattern;
    EXPECT_EQ(pattern.Matches(c.path), c.matches) << c.pattern << " against " << c.path;
  }
}

TEST(PathPatternTest, WindowsSpelling) {
  const PatternCase cases[] = {
      {"a\\b", "a/b", true},
      {"C:\\Temp\\**", "C:/Temp/x/y", true},
      {"c:/temp", "C:/Temp", false},  // bytes, as paths are compared here
  };
  for (const PatternCase& c : cases) {
    PathPattern pattern;
    std::string why;
    ASSERT_TRUE(PathPattern::Make(c.pattern, true, pattern, why)) << c.pattern;
    EXPECT_EQ(pattern.Matches(c.path), c.matches) << c.pattern << " against " << c.path;
  }
  PathPattern pattern;
  std::string why;
  ASSERT_TRUE(PathPattern::Make("C:\\Temp", true, pattern, why));
  EXPECT_TRUE(pattern.absolute());
  ASSERT_TRUE(PathPattern::Make("C:\\Temp", false, pattern, why));
  EXPECT_FALSE(pattern.absolute());
}

TEST(PathPatternTest, PatternsThatAreNone) {
  for (const char* text : {"", "a/***/b", "***"}) {
    PathPattern pattern;
    std::string why;
    EXPECT_FALSE(PathPattern::Make(text, false, pattern, why)) << text;
    EXPECT_EQ(why, text[0] == '\0' ? "Pattern is empty" : "Pattern holds ***") << text;
  }
}

// Long paths with many stars are matched in time that grows with the path,
// not with its powers: a pattern that cannot match still ends.
TEST(PathPatternTest, ManyStarsOnALongPath) {
  PathPattern pattern;
  std::string why;
  ASSERT_TRUE(PathPattern::Make("**/a*a*a*a*a*a*a*a*b/**/a*a*a*a*c", false, pattern, why));
  std::string path;
  for (int i = 0; i < 200; ++i) path += std::string(60, 'a') + "/";
  path += "z";
  EXPECT_FALSE(pattern.Matches(path));
}

// A relative pattern speaks of the path below the line, an absolute one of
// the line's folder and that path.
TEST(ExclusionsTest, RelativeAndAbsolute) {
  Exclusions exclusions;
  std::string why;
  for (const char* text : {"cache", "/srv/app/logs/**"}) {
    PathPattern pattern;
    ASSERT_TRUE(PathPattern::Make(text, false, pattern, why));
    exclusions.Add(pattern);
  }
  FolderPlace line{nullptr, "app\\", {}};
  FolderPlace logs{&line, "logs", {}};
  FolderPlace bin{&line, "bin", {}};
  exclusions.SetLine(&line, "/srv/app/");
  EXPECT_TRUE(exclusions.Excludes(line, "cache"));
  EXPECT_FALSE(exclusions.Excludes(bin, "cache"));  // bin/cache
  EXPECT_TRUE(exclusions.Excludes(line, "logs"));
  EXPECT_TRUE(exclusions.Excludes(logs, "today.log"));
  EXPECT_FALSE(exclusions.Excludes(line, "bin"));
  // A line it was not told of: its absolute patterns match nothing.
  FolderPlace other{nullptr, "/srv/app", {}};
  EXPECT_FALSE(exclusions.Excludes(other, "logs"));
  EXPECT_TRUE(exclusions.Excludes(other, "cache"));
}

}  // namespace
