// The run driver, through the built program.
#include "quillan.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "lists.h"
#include "survey.h"

namespace {

std::string Banner() {
  return std::string("Quillan 3.00 (c) The Quillan developers ") + BuildDate() + "\n";
}

const char kUsage[] = "Syntax: QUILLAN ServerName\n";

TEST(DriverTest, BuildDateHasTheBannerForm) {
  std::string date = BuildDate();
  ASSERT_EQ(date.size(), 11u);  // such as "Sep 20 1994"
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)),
            std::string::npos);
}

TEST(DriverTest, NoArgument) {
  TempDir dir;
  RunResult run = RunQuillanBinary(dir.path(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Banner());
  EXPECT_EQ(run.err, kUsage);
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST(DriverTest, ServerNameThatWouldReachAnotherFolderIsRefused) {
  for (const char* name : {"../X", "a/b", "C:", "x\\y", "FILESER/ignored-beyond-8"}) {
    TempDir dir;
    dir.Write("QUILLAN.INI", "[DIRECTORIES]\n.\n[EXTENSIONS]\n.INI\n");
    RunResult run = RunQuillanBinary(dir.path(), {name});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.out, Banner());
    EXPECT_EQ(run.err, std::string("Server name must not contain / \\ or :\n") + kUsage);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"QUILLAN.INI"});
  }
}

TEST(DriverTest, SlashBeyondTheEighthCharacterIsHarmless) {
  TempDir dir;
  RunResult run = RunQuillanBinary(dir.path(), {"FILESERV/x"});
  EXPECT_EQ(run.status, 2);  // the tag FILESERV is fine; the configuration is missing
}

TEST(DriverTest, MissingConfiguration) {
  TempDir dir;
  RunResult run = RunQuillanBinary(dir.path(), {"SERVER"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, Banner());
  EXPECT_EQ(run.err, std::string("INI-File not found\n") + kUsage);
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST(DriverTest, NothingConfiguredMeansNothingToReport) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "; nothing to survey\n");
  RunResult run = RunQuillanBinary(dir.path(), {"SERVER"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Banner() + "\n");
  EXPECT_EQ(run.err, "Nothing to report\n");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"QUILLAN.INI"});
}

TEST(DriverTest, OneDotPerDirectoryAndEnding) {
  TempDir dir;
  dir.MkDir("a");
  dir.MkDir("b");
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\na\nb\n[EXTENSIONS]\n.EXE\n.DLL\n.COM\n");
  RunResult run = RunQuillanBinary(dir.path(), {"SERVER"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "......Nothing to report\n");
}

TEST(DriverTest, MissingProductFileIsReportedAndTheRunGoesOn) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "[PRODUCTS]\nBASE\n");
  RunResult run = RunQuillanBinary(dir.path(), {"SERVER"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "BASE.QLN not found\nNothing to report\n");
}

TEST(DriverTest, ServerTagIsTheFirstEightCharacters) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\n.\n[EXTENSIONS]\n.INI\n");
  RunResult run = RunQuillanBinary(dir.path(), {"FILESERVER01", "ignored"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"FILESERV.RPT", "QUILLAN.INI"}));
  std::string report = ReadFileBytes(dir / "FILESERV.RPT");
  EXPECT_NE(report.find(" FILESERV "), std::string::npos);
}

class MarkerTest : public StateTest {};

TEST_F(MarkerTest, SurveyOfTheProgramsFolderFindsVersion300) {
  std::string binary = QUILLAN_BINARY;
  std::string folder = binary.substr(0, binary.rfind('/') + 1);
  std::string name = binary.substr(binary.rfind('/') + 1);
  ScanDir(folder, name.substr(name.size() - 1));  // "*" + last letter matches the program
  const VorhDatei* found = nullptr;
  for (const VorhDatei* f = FirstFile; f != nullptr; f = f->next) {
    if (f->name == name) found = f;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->version, "3.00");
}

}  // namespace
