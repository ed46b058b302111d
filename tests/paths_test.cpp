// Paths: absolute names as each host spells them (both spellings on every
// host), and the normalised form path lists match by.
#include "basics/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(PathsTest, AbsoluteNamesResolveDotsAndSeparators) {
  const PathSpelling posix{false};
  const char* cases[][3] = {
      {"/srv/q", "r.jsonl", "/srv/q/r.jsonl"},
      {"/srv/q", "./sub/../r.jsonl", "/srv/q/r.jsonl"},
      {"/srv/q", "../q/SERVER.RPT", "/srv/q/SERVER.RPT"},
      {"/srv/q", "/etc//x", "/etc/x"},
      {"/", "../../x", "/x"},
      {"/srv/q", "a/", "/srv/q/a"},
      {"/srv/q", "a\\b", "/srv/q/a\\b"},  // a name of its own on POSIX
  };
  for (const auto& c : cases) EXPECT_EQ(AbsoluteName(posix, c[0], c[1]), c[2]) << c[1];
  EXPECT_FALSE(SameFileName(posix, "/srv/Server.rpt", "/srv/SERVER.RPT"));
}

TEST(PathsTest, WindowsNamesHaveDrivesSharesAndNoCase) {
  const PathSpelling windows{true};
  EXPECT_EQ(AbsoluteName(windows, "C:/srv", "..\\D\\x"), "C:/D/x");
  EXPECT_EQ(AbsoluteName(windows, "C:/srv", "\\\\host\\share\\..\\x"), "//host/share/x");
  EXPECT_EQ(AbsoluteName(windows, "C:/srv", "D:\\..\\y"), "D:/y");
  EXPECT_TRUE(SameFileName(windows, "C:/SRV/Server.rpt", "c:/srv/SERVER.RPT"));
}

TEST(PathsTest, FoldersAreNormalisedAndJoined) {
  EXPECT_EQ(NormalisedFolder("srv\\\\apps//"), "srv/apps");
  EXPECT_EQ(NormalisedFolder("//"), "/");
  EXPECT_EQ(JoinPath("srv/apps", "A.EXE"), "srv/apps/A.EXE");
  EXPECT_EQ(JoinPath("", "A.EXE"), "A.EXE");
  EXPECT_EQ(MatchPath("srv//x\\", "sub/A.EXE"), "srv/x/sub/A.EXE");
}

}  // namespace
