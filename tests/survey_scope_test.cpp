// What a run surveys, through the built program: the entries [EXCLUDE] and
// --exclude leave out (never entered, never listed, never missing), and the
// [DIRECTORIES] lines whose folders are not there, named where a user asks
// to be told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

const char kTag[] = "SRV";

std::string Program(const std::string& version) {
  return "MZ program VeRsIoN=" + version + std::string(1, '\0');
}

void MakeTree(TempDir& dir) {
  dir.Write("srv/TOOL.EXE", Program("1.0"));
  dir.Write("srv/cache/CACHED.EXE", Program("1.1"));
  dir.Write("srv/cache/deep/DEEPER.EXE", Program("1.2"));
  dir.Write("srv/logs/A.EXE", Program("1.3"));
  dir.Write("srv/logs/B.TMP.EXE", Program("1.4"));
}

// The report names the files of the tree it lists, and only those.
std::vector<std::string> ListedOf(const std::string& report,
                                  const std::vector<std::string>& names) {
  std::vector<std::string> listed;
  for (const std::string& name : names) {
    if (report.find(name) != std::string::npos) listed.push_back(name);
  }
  return listed;
}

// In a design's run, in a snapshot and in an audit against it alike.
TEST(SurveyScopeTest, ExcludedEntriesAreNeitherSurveyedNorListedNorMissing) {
  const std::vector<std::string> names = {"TOOL.EXE", "CACHED.EXE", "DEEPER.EXE", "A.EXE",
                                          "B.TMP.EXE"};
  TempDir dir;
  MakeTree(dir);
  const std::string survey = "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n";
  dir.Write("QUILLAN.INI", survey + "[EXCLUDE]\ncache\n");
  RunResult run = RunQuillanBinary(dir.path(), {"--exclude", "**/*.TMP.EXE", kTag});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string report = ReadFileBytes(dir / "SRV.RPT");
  EXPECT_EQ(ListedOf(report, names), (std::vector<std::string>{"TOOL.EXE", "A.EXE"}));

  RunResult snapshot = RunQuillanBinary(dir.path(), {"--exclude", "logs/B*", "--snapshot", "BASE"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  std::string list = ReadFileBytes(dir / "BASE.QLN");
  EXPECT_EQ(ListedOf(list, names), (std::vector<std::string>{"TOOL.EXE", "A.EXE"}));
  EXPECT_EQ(list.find("file=cache"), std::string::npos);  // nor the folder itself

  // Files in excluded places are not missing: the audit is clean.
  dir.Write("QUILLAN.INI", survey + "[EXCLUDE]\ncache\n[PRODUCTS]\nBASE\n");
  RunResult audit = RunQuillanBinary(dir.path(), {"--strict", "--exclude", "logs/B*", kTag});
  EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
}

TEST(SurveyScopeTest, PatternsThatAreNoneAreNamedAndTheRunGoesOn) {
  TempDir dir;
  MakeTree(dir);
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n[EXCLUDE]\na/***\n");
  RunResult run = RunQuillanBinary(dir.path(), {"--exclude", "", kTag});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, WithHostLineEnds("Problem with 'a/***': Pattern holds ***\n"
                                      "Problem with '': Pattern is empty\n."));
  EXPECT_NE(ReadFileBytes(dir / "SRV.RPT").find("TOOL.EXE"), std::string::npos);
}

// A line whose folder is not there (here one that ends in a tab before its
// switch, which the design keeps) surveys nothing: the design says nothing
// of it, --strict and a path list name it, and it counts for --strict.
TEST(SurveyScopeTest, ALineWhoseFolderIsNotThereIsNamedWhenAskedFor) {
  TempDir dir;
  MakeTree(dir);
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\t /S\nsrv\n[EXTENSIONS]\n.EXE\n");
  RunResult plain = RunQuillanBinary(dir.path(), {kTag});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "..");
  RunResult strict = RunQuillanBinary(dir.path(), {"--strict", kTag});
  EXPECT_EQ(strict.status, 6);
  EXPECT_EQ(strict.err, WithHostLineEnds("\nCould not survey srv?: no such folder\n.."));

  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "BASE"});
  EXPECT_EQ(snapshot.status, 0);
  EXPECT_NE(snapshot.err.find("Could not survey srv?: no such folder"), std::string::npos)
      << snapshot.err;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\t /S\nsrv\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nBASE\n");
  RunResult listed = RunQuillanBinary(dir.path(), {kTag});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.err.find("Could not survey srv?: no such folder"), std::string::npos)
      << listed.err;
}

}  // namespace
