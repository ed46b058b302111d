// Living with a baseline, through the built program: what changed accepted
// into it (all, or the paths patterns match), every other line kept byte for
// byte; what is known of one path; the results on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers.h"
#include "results_check.h"

namespace {

const char kSurvey[] = "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n.DLL\n";

std::string Program(const std::string& version) {
  return "MZ program VeRsIoN=" + version + std::string(1, '\0');
}

// A tree, its baseline BASE with digests, and the audit's configuration.
void Baseline(TempDir& dir) {
  dir.Write("srv/bin/TOOL.EXE", Program("1.0"));
  dir.Write("srv/bin/OTHER.EXE", Program("2.0"));
  dir.Write("srv/bin/GONE.EXE", Program("3.0"));
  dir.Write("srv/lib/LIB.DLL", Program("4.0"));
  dir.Write("QUILLAN.INI", kSurvey);
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "BASE", "--digest"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  dir.Write("QUILLAN.INI", std::string(kSurvey) + "[PRODUCTS]\nBASE\n");
}

// An upgrade: a file changed, one gone, one added.
void Upgrade(TempDir& dir) {
  dir.Write("srv/bin/TOOL.EXE", Program("1.1 with more"));
  ASSERT_TRUE(RemoveFile(dir / "srv/bin/GONE.EXE"));
  dir.Write("srv/bin/NEW.EXE", Program("1.0"));
  dir.Write("srv/lib/LIB.DLL", Program("4.1 and more"));
}

// The lines of a list, line ends as the host writes them.
std::vector<std::string> ListLines(const std::string& text) { return Lines(text); }

// The lines of `after` not in `before`, and those of `before` not in `after`.
void Changed(const std::string& before, const std::string& after, std::vector<std::string>& gone,
             std::vector<std::string>& come) {
  std::vector<std::string> a = ListLines(before), b = ListLines(after);
  for (const std::string& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) gone.push_back(line);
  }
  for (const std::string& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) come.push_back(line);
  }
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(AcceptTest, EverythingFoundIsAcceptedAndNothingElseChanges) {
  TempDir dir;
  Baseline(dir);
  const std::string before = ReadFileBytes(dir / "BASE.QLN");
  Upgrade(dir);
  RunResult accept = RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV"});
  ASSERT_EQ(accept.status, 0) << accept.err;
  EXPECT_EQ(accept.err, "");
  const std::string after = ReadFileBytes(dir / "BASE.QLN");
  std::vector<std::string> gone, come;
  Changed(before, after, gone, come);
  // The changed files' lines and the gone file's line go; the new lines
  // come; every other line (the marker, the folders, OTHER.EXE) stays.
  EXPECT_EQ(gone.size(), 3u);
  EXPECT_TRUE(Has(gone, "file=bin/GONE.EXE "));
  EXPECT_TRUE(Has(come, "file=bin/TOOL.EXE size=33 ") && Has(come, "file=bin/NEW.EXE "));
  EXPECT_TRUE(Has(come, "file=lib/LIB.DLL size=32 "));
  EXPECT_FALSE(Has(come, "OTHER.EXE"));
  for (const std::string& line : come) EXPECT_NE(line.find(" sha256="), std::string::npos) << line;
  const std::string changes = accept.out;
  EXPECT_NE(changes.find("deviates srv/bin/TOOL.EXE size 23 -> 33"), std::string::npos) << changes;
  EXPECT_NE(changes.find(WithHostLineEnds("missing srv/bin/GONE.EXE\n")), std::string::npos)
      << changes;
  EXPECT_NE(changes.find(WithHostLineEnds("unexpected srv/bin/NEW.EXE\n")), std::string::npos)
      << changes;
  // An audit after it: nothing changed.
  RunResult audit = RunQuillanBinary(dir.path(), {"-q", "--strict", "SRV"});
  EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
  EXPECT_EQ(audit.out, "");
}

TEST(AcceptTest, PatternsChooseWhatIsAccepted) {
  TempDir dir;
  Baseline(dir);
  Upgrade(dir);
  RunResult accept = RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV", "bin/*"});
  ASSERT_EQ(accept.status, 0) << accept.err;
  EXPECT_EQ(accept.out.find("LIB.DLL"), std::string::npos) << accept.out;
  // The library was not accepted: it is all that still differs.
  RunResult audit = RunQuillanBinary(dir.path(), {"-q", "--strict", "SRV"});
  EXPECT_EQ(audit.status, 6);
  EXPECT_EQ(Lines(audit.out).size(), 1u) << audit.out;
  EXPECT_EQ(audit.out.rfind("deviates srv/lib/LIB.DLL ", 0), 0u) << audit.out;
  // A pattern that is none accepts nothing.
  const std::string list = ReadFileBytes(dir / "BASE.QLN");
  RunResult refused = RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV", "a/***"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFileBytes(dir / "BASE.QLN"), list);
}

TEST(AcceptTest, OnlyAPathListOfVersion3OfTheConfiguration) {
  TempDir dir;
  Baseline(dir);
  const struct {
    const char* what;
    std::string list;
    const char* message;
  } cases[] = {
      {"the design's format", "Reference list\nname size date vers tag\n",
       "BASE.QLN is a list of the design's format: take a new snapshot first\n"},
      {"version 2", "# quillan reference list 2\n",
       "BASE.QLN is a version 2 list: take a new snapshot first\n"},
  };
  for (const auto& c : cases) {
    dir.Write("BASE.QLN", c.list);
    RunResult run = RunQuillanBinary(dir.path(), {"-q", "--accept", "BASE", "SRV"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, WithHostLineEnds(c.message)) << c.what;
    EXPECT_EQ(ReadFileBytes(dir / "BASE.QLN"), c.list) << c.what;
  }
  RunResult other = RunQuillanBinary(dir.path(), {"-q", "--accept", "OTHER", "SRV"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, WithHostLineEnds("OTHER.QLN is not a list of [PRODUCTS]\n"));
  RunResult with_json =
      RunQuillanBinary(dir.path(), {"--accept", "BASE", "--json", "r.jsonl", "SRV"});
  EXPECT_EQ(with_json.status, 1);
}

TEST(ShowTest, WhatIsKnownOfAPath) {
  TempDir dir;
  Baseline(dir);
  Upgrade(dir);
  RunResult show = RunQuillanBinary(
      dir.path(), {"-q", "--show", "SRV", "srv/bin/TOOL.EXE", "srv/bin/GONE.EXE", "srv/bin"});
  EXPECT_EQ(show.status, 0) << show.err;
  std::vector<std::string> lines = Lines(show.out);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  ASSERT_GE(lines.size(), 10u) << show.out;
  EXPECT_EQ(lines[0], "srv/bin/TOOL.EXE");
  EXPECT_EQ(lines[1].rfind("  found       file, size 33, ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("  BASE.QLN    file, size 23, ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("  verdict     deviates: size 23 -> 33, ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "srv/bin/GONE.EXE");
  EXPECT_EQ(lines[5], "  found       nothing");
  EXPECT_EQ(lines[7], "  verdict     missing");
  EXPECT_EQ(lines[8], "srv/bin");
  EXPECT_EQ(lines[9].rfind("  found       folder, ", 0), 0u) << lines[9];
  RunResult strict = RunQuillanBinary(
      dir.path(), {"-q", "--strict", "--show", "SRV", "srv/bin/OTHER.EXE", "srv/bin/NEW.EXE"});
  EXPECT_EQ(strict.status, 6);
  EXPECT_NE(strict.out.find("  verdict     unexpected: no entry speaks of it"), std::string::npos);
  // As absolute paths too, and no line covers another.
  RunResult absolute =
      RunQuillanBinary(dir.path(), {"-q", "--show", "SRV", dir / "srv/bin/OTHER.EXE"});
  EXPECT_EQ(absolute.status, 0);
  EXPECT_NE(absolute.out.find("  verdict     ok"), std::string::npos) << absolute.out;
  RunResult outside = RunQuillanBinary(dir.path(), {"-q", "--show", "SRV", "elsewhere/X.EXE"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.err, WithHostLineEnds("No [DIRECTORIES] line covers elsewhere/X.EXE\n"));
}

TEST(ShowTest, AsJsonLinesOfTheResults) {
  TempDir dir;
  Baseline(dir);
  Upgrade(dir);
  RunResult show = RunQuillanBinary(
      dir.path(), {"--show", "--json", "-", "SRV", "srv/bin/TOOL.EXE", "srv/bin/GONE.EXE"});
  EXPECT_EQ(show.status, 0) << show.err;
  std::vector<std::string> lines = Lines(show.out);
  ASSERT_EQ(lines.size(), 4u) << show.out;
  EXPECT_EQ(lines[0].rfind("{\"record\":\"run\"", 0), 0u);
  EXPECT_EQ(lines[1].rfind("{\"record\":\"file\",\"path\":\"srv/bin/TOOL.EXE\"", 0), 0u);
  EXPECT_EQ(lines[2].rfind("{\"record\":\"missing\"", 0), 0u);
  EXPECT_EQ(lines[3].rfind("{\"record\":\"summary\"", 0), 0u);
  // The banner and the lines of --show went to standard error.
  EXPECT_NE(show.err.find(WithHostLineEnds("srv/bin/TOOL.EXE\n")), std::string::npos) << show.err;
  dir.Write("show.jsonl", show.out);
  std::string faults = ValidateResultFiles({dir / "show.jsonl"});
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

// --json - and --html -: the results on standard output, whole, and what
// the run would write there on standard error.
TEST(StandardOutputTest, ResultsOnStandardOutput) {
  TempDir dir;
  Baseline(dir);
  Upgrade(dir);
  RunResult file = RunQuillanBinary(dir.path(), {"-q", "--json", "r.jsonl", "SRV"});
  RunResult piped = RunQuillanBinary(dir.path(), {"-q", "--json", "-", "SRV"});
  EXPECT_EQ(piped.status, file.status);
  auto without_run = [](const std::string& json) { return json.substr(json.find('\n')); };
  EXPECT_EQ(without_run(piped.out), without_run(ReadFileBytes(dir / "r.jsonl")));
  EXPECT_EQ(piped.err, file.out);  // the change list
  EXPECT_FALSE(FileExists(dir / "-"));
  RunResult page = RunQuillanBinary(dir.path(), {"--html", "-", "SRV"});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.err.rfind(WithHostLineEnds(Banner()), 0), 0u) << page.err;
  RunResult both = RunQuillanBinary(dir.path(), {"--json", "-", "--html", "-", "SRV"});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("do not go together"), std::string::npos);
}

}  // namespace
