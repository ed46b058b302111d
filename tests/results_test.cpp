// --json, --html, -C and --quiet through the built program: on the demo and
// on a tree with every kind of verdict and hostile names, the results agree
// with the report and validate against the schema, with one job and with
// eight; outputs that clash are refused before anything is read; outputs
// that cannot be written end the run with status 3 and leave the earlier
// files as they were; QUILLAN_PAGE_ENTRIES cuts the page.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers.h"
#include "results_check.h"
#include "scripted_host.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A program file with its embedded version.
std::string Program(const std::string& version) {
  // The s suffix makes std::string literals, which keep the NUL bytes inside; as plain C strings
  // they would end at the first one. With version "1.00" the result is 15 + 1 + 8 + 4 + 2 = 30
  // bytes.
  return "MZ test program\0VeRsIoN="s + version + "\0\n"s;
}

// Names a page must escape: this one would open an element in plain text, the next first closes a
// quoted attribute. Neither holds a slash, which no file name can contain.
const std::string kHostileImg = "<img src=x onerror=alert(1)>.EXE";
const std::string kHostileSvg = "\"><svg onload=alert(1)>.DLL";

// A server's folders with every verdict kind: ok and deviating against
// [OURFILES] and against a reference list, unexpected files, two files of
// one name and, where the host allows them, names that are markup or not
// UTF-8.
void WriteAuditTree(TempDir& dir) {
  // The lists below state this content's length, 30 bytes, so a file holding exactly v100 agrees
  // with them in size.
  const std::string v100 = Program("1.00");
  const std::string size = std::to_string(v100.size());
  // BAD.EXE is listed with the size and version of v100 but written with other content, so it must
  // deviate. The /S on srv/a is what brings in srv/a/sub.
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\nsrv/a /S\nsrv/b\n[EXTENSIONS]\n.EXE\n.DLL\n[PRODUCTS]\nPROD\n"
            "[OURFILES]\nGOOD.EXE " +
                size + " 05.09.94 1.00\nBAD.EXE " + size + " 05.09.94 1.00\n");
  // LIB.DLL is listed as it is written below. OLD.DLL is listed with version 2.00 while its file
  // carries 1.00.
  dir.Write("PROD.QLN",
            "The test product\nname          size  date     vers tag\n"
            "LIB.DLL     " +
                size +
                "  5, 9,94  1.00 PROD\n"
                "OLD.DLL     " +
                size +
                "  5, 9,94  2.00 PROD\n"
                "NEW.DLL     " +
                size + "  5, 9,94  1.00 PRODUP\n");
  dir.Write("srv/a/GOOD.EXE", v100);
  // Nine characters more than v100, so 39 bytes against the 30 listed, and a longer version text
  // as well.
  dir.Write("srv/a/BAD.EXE", Program("1.00 and more"));
  dir.Write("srv/a/sub/LIB.DLL", v100);
  dir.Write("srv/a/sub/OLD.DLL", v100);
  // Dated 31 December 1999 while its row in PROD.QLN says 5 September 1994; size and version
  // agree.
  dir.Write("srv/a/sub/NEW.DLL", v100, 1999, 12, 31);
  // The second file of this name, in another folder, is what the "duplicates":1 of the first test
  // counts.
  dir.Write("srv/b/GOOD.EXE", v100);
  dir.Write("srv/b/STRAY.EXE", "no version here");
  dir.Write("srv/b/R&D NOTES.EXE", v100);
  // Windows does not allow the characters <, > and " in file names, so these files can exist on a
  // POSIX host only.
  if (kPosixHost) {
    dir.Write("srv/b/" + kHostileImg, v100);
    dir.Write("srv/b/" + kHostileSvg, v100);
    dir.Write("srv/b/BAD\xFF\xFEUTF8.EXE", v100);
  }
}

// The results with the run's own header (its start time and job count)
// blanked out.
std::string WithoutRunHeader(std::string text) {
  // The value is looked up once by its key, but then replaced wherever it occurs in the text, not
  // just in the header.
  const std::string key = "\"started\":\"";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return text;
  // The text between the key's opening quote and the next quote: from "started":"T" it takes T.
  std::string started =
      text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
  // The closing brace in the job patterns makes them match whole numbers: "jobs":1} does not match
  // inside "jobs":18}.
  for (const std::string& from : {started, "\"jobs\":1}"s, "\"jobs\":8}"s}) {
    // The search goes on from the place just replaced, so repeated occurrences are all found.
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p)) {
      text.replace(p, from.size(), "@");
    }
  }
  return text;
}

// The job count goes in front, so the caller's arguments keep their order with the server's name
// last. The vector is taken by value and the caller's own stays as it was.
std::vector<std::string> Jobs(int jobs, std::vector<std::string> args) {
  args.insert(args.begin(), {"--jobs", std::to_string(jobs)});
  return args;
}

// The results of a run of the server in `dir` with one job (index 0) and
// with eight (1), and what the validator found in each run's files.
struct OneAndEight {
  std::string json[2], html[2], faults[2];
};

// Returns nothing because ASSERT_EQ can only be used in a void function; the results go out
// through `runs`. A failed assertion leaves just this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void RunWithOneJobAndWithEight(const TempDir& dir, OneAndEight& runs) {
  for (int run = 0; run < 2; ++run) {
    RunResult result = RunQuillanBinary(
        dir.path(), Jobs(run == 0 ? 1 : 8, {"--json", "r.jsonl", "--html", "r.html", "SERVER"}));
    ASSERT_EQ(result.status, 0) << result.err;
    // Both runs write to the same names in the same folder, so each run's files must be read and
    // validated before the next run replaces them and the report.
    runs.json[run] = ReadFileBytes(dir / "r.jsonl");
    runs.html[run] = ReadFileBytes(dir / "r.html");
    runs.faults[run] = ValidateResultFiles({dir / "r.jsonl", dir / "r.html"}, dir / "SERVER.RPT");
  }
}

TEST(ResultsTest, EveryVerdictKindAgreesWithTheReportWithOneJobAndWithEight) {
  TempDir dir;
  WriteAuditTree(dir);
  OneAndEight runs;
  ASSERT_NO_FATAL_FAILURE(RunWithOneJobAndWithEight(dir, runs));
  const std::string(&json)[2] = runs.json;
  const std::string(&html)[2] = runs.html;
  for (const std::string& faults : runs.faults) {
    if (!ValidatorMissing()) {
      EXPECT_EQ(faults, "");
    }
  }
  EXPECT_NE(json[0], json[1]);  // "jobs" differs
  EXPECT_EQ(WithoutRunHeader(json[0]), WithoutRunHeader(json[1]));
  EXPECT_EQ(WithoutRunHeader(html[0]), WithoutRunHeader(html[1]));
  for (const char* verdict : {"\"ok\"", "\"deviates\"", "\"unexpected\""}) {
    EXPECT_NE(json[0].find(std::string("\"verdict\":") + verdict), std::string::npos) << verdict;
  }
  EXPECT_NE(json[0].find("\"duplicates\":1"), std::string::npos);
  if (kPosixHost) {
    // The names that hold markup stand as text (the picture is the page's
    // one svg element).
    EXPECT_EQ(html[0].find("<img"), std::string::npos);
    EXPECT_EQ(html[0].find("<svg onload"), std::string::npos);
    EXPECT_NE(json[0].find("\"name_base64\":\"QkFE//5VVEY4LkVYRQ==\""), std::string::npos);
  }
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
}

// A server with many more files than the results render in one piece (a
// few thousand files each), in several folders and against two products:
// the pieces are rendered on the workers and must join into the very lines
// one job writes, their counts into the one summary.
TEST(ResultsTest, ManyFilesGiveTheSameResultsWithOneJobAndWithEight) {
  TempDir dir;
  const std::string v100 = Program("1.00");
  const std::string size = std::to_string(v100.size());
  std::string prod = "The test product\nname          size  date     vers tag\n";
  std::string tool = "The tool product\nname          size  date     vers tag\n";
  std::string ourfiles;
  const int kFiles = 10500;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.%s", i, i % 2 == 0 ? "EXE" : "DLL");
    std::string folder = "srv/d" + std::to_string(i % 12) + (i % 5 == 0 ? "/sub/" : "/");
    dir.Write(folder + name, i % 13 == 0 ? Program("1.00 and more") : v100);
    if (i % 17 == 0) dir.Write("srv/d0/dup/" + std::string(name), v100);  // a duplicate
    if (i % 3 == 0) prod += std::string(name) + "  " + size + "  5, 9,94  1.00 PROD\n";
    if (i % 7 == 0) tool += std::string(name) + "  " + size + "  5, 9,94  2.00 TOOL\n";
    if (i % 10 == 1) ourfiles += std::string(name) + " " + size + " 05.09.94 1.00\n";
  }
  std::string dirs;
  for (int d = 0; d < 12; ++d) dirs += "srv/d" + std::to_string(d) + " /S\n";
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\n" + dirs +
                               "[EXTENSIONS]\n.EXE\n.DLL\n[PRODUCTS]\nPROD\nTOOL\n[OURFILES]\n" +
                               ourfiles);
  dir.Write("PROD.QLN", prod);
  dir.Write("TOOL.QLN", tool);
  OneAndEight runs;
  ASSERT_NO_FATAL_FAILURE(RunWithOneJobAndWithEight(dir, runs));
  const std::string(&json)[2] = runs.json;
  const std::string(&html)[2] = runs.html;
  // The schema and the report for the lines of eight jobs; one job's are the same.
  if (!ValidatorMissing()) {
    EXPECT_EQ(runs.faults[1], "");
  }
  EXPECT_EQ(WithoutRunHeader(json[0]), WithoutRunHeader(json[1]));
  EXPECT_EQ(WithoutRunHeader(html[0]), WithoutRunHeader(html[1]));
  std::string files = "{\"record\":\"summary\",\"summary\":{\"files\":" +
                      std::to_string(kFiles + (kFiles + 16) / 17);
  EXPECT_NE(json[0].find(files), std::string::npos) << json[0].substr(json[0].rfind('{'));
  EXPECT_NE(json[0].find("\"product\":\"TOOL\""), std::string::npos);
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
}

// The demo's files and their dates, as examples/demo/run.sh sets them.
void CopyDemo(TempDir& dir) {
  // QUILLAN_SOURCE_DIR comes from the build, so the demo is found whatever folder the test is
  // started in.
  const fs::path demo = fs::path(QUILLAN_SOURCE_DIR) / "examples" / "demo";
  // An empty date stands for the default set in the loop, 5 September 1994.
  const char* files[][2] = {{"QUILLAN.INI", ""},
                            {"OFFICE.QLN", ""},
                            {"server/apps/EDIT.EXE", "1994-09-05"},
                            {"server/apps/CALC.EXE", "1994-09-05"},
                            {"server/apps/office/WRITE.EXE", "1995-03-12"},
                            {"server/apps/office/SHEET.DLL", "1996-06-01"},
                            {"server/apps/office/HELP.DLL", "2005-01-20"},
                            {"server/tools/EDIT.EXE", "1993-11-30"},
                            {"server/tools/GAME.EXE", "1997-08-07"},
                            {"server/tools/NOTES.TXT", "1997-08-07"}};
  for (const auto& [name, date] : files) {
    int year = 1994, month = 9, day = 5;
    // "1995-03-12" gives 1995, 3 and 12. %d reads decimal even with a leading zero, so the 09 of a
    // September date is 9.
    if (date[0] != '\0') std::sscanf(date, "%d-%d-%d", &year, &month, &day);
    // The date is taken from the table, not from the source file, whose own date depends on how
    // the source tree was put there.
    dir.Write(name, ReadFileBytes((demo / name).string()), year, month, day);
  }
}

TEST(ResultsTest, TheDemosResultsAgreeWithItsReport) {
  TempDir dir;
  CopyDemo(dir);
  RunResult result =
      RunQuillanBinary(dir.path(), {"--json", "DEMO.jsonl", "--html", "DEMO.html", "DEMO"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string json = ReadFileBytes(dir / "DEMO.jsonl");
  EXPECT_NE(json.find("{\"record\":\"summary\",\"summary\":{\"files\":7,\"ok\":3,\"deviates\":3,"
                      "\"unexpected\":1,"),
            std::string::npos)
      << json;
  std::string faults =
      ValidateResultFiles({dir / "DEMO.jsonl", dir / "DEMO.html"}, dir / "DEMO.RPT");
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

TEST(ResultsTest, TheSummaryCarriesTheStatusTheRunEndsWith) {
  TempDir dir;
  CopyDemo(dir);
  // The same demo ends with status 0 in the test above; --strict is what makes the difference
  // here.
  RunResult result = RunQuillanBinary(dir.path(), {"--strict", "--json", "DEMO.jsonl", "DEMO"});
  EXPECT_EQ(result.status, 6);
  std::string json = ReadFileBytes(dir / "DEMO.jsonl");
  // With the carriage returns left in, the last line would end in one and not in the brace looked
  // for below.
  std::erase(json, '\r');  // the host's line ends
  std::vector<std::string> lines = Lines(json);
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  // The status is the last field of the last line, so the end of the file is enough to check it.
  EXPECT_TRUE(lines.back().ends_with(",\"status\":6}")) << lines.back();
}

// A quiet run writes its change list alone: what changed, and nothing when
// nothing did; in the design's runs too.
TEST(ResultsTest, QuietWritesTheChangeListAlone) {
  TempDir dir;
  WriteAuditTree(dir);
  RunResult loud = RunQuillanBinary(dir.path(), {"SERVER"});
  const std::string report = ReadFileBytes(dir / "SERVER.RPT");
  EXPECT_EQ(loud.out.rfind(WithHostLineEnds(Banner()), 0), 0u);
  EXPECT_NE(loud.err.find('.'), std::string::npos);  // the progress dots
  // The names of markup and of bytes that are not UTF-8 only a POSIX host
  // holds.
  const std::string changes = WithHostLineEnds(
      std::string(kPosixHost ? "unexpected srv/b/\"><svg onload=alert(1)>.DLL\n"
                               "unexpected srv/b/<img src=x onerror=alert(1)>.EXE\n"
                             : "") +
      "deviates srv/a/BAD.EXE size 30 -> 39\n" +
      (kPosixHost ? "unexpected srv/b/BAD\xFF\xFEUTF8.EXE\n" : "") +
      "deviates srv/a/sub/NEW.DLL date 05.09.94 -> 31.12.99\n"
      "deviates srv/a/sub/OLD.DLL version 2.00 -> 1.00\n"
      "unexpected srv/b/R&D NOTES.EXE\n"
      "unexpected srv/b/STRAY.EXE\n");
  for (const char* quiet : {"-q", "--quiet"}) {
    RunResult result = RunQuillanBinary(dir.path(), {quiet, "--json", "r.jsonl", "SERVER"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, changes);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileBytes(dir / "SERVER.RPT"), report);  // the same report, quietly
  }

  RunResult failed = RunQuillanBinary(dir.path(), {"-q", "--json", "no/such/r.jsonl", "SERVER"});
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(failed.out, changes);  // the audit was made; its files could not be
  EXPECT_EQ(failed.err, WithHostLineEnds("Could not create no/such/r.jsonl\n"));
  // Nothing changed: nothing on standard output.
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv/a\n[EXTENSIONS]\n.NONE\n");
  RunResult clean = RunQuillanBinary(dir.path(), {"-q", "SERVER"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, WithHostLineEnds("Nothing to report\n"));
}

// Path lists through the program: a file judged by its path that deviates,
// an entry of a path no file has (its echo silenced by -q too), all in the
// schema, on the page as in the lines.
TEST(ResultsTest, PathListVerdictsAndMissingEntriesInTheResults) {
  TempDir dir;
  WriteAuditTree(dir);
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "LIST"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  std::string ini = ReadFileBytes(dir / "QUILLAN.INI");
  ini.replace(ini.find("PROD\n[OURFILES]"), 4, "PROD\nLIST");
  dir.Write("QUILLAN.INI", ini);
  dir.Write("srv/a/sub/LIB.DLL", Program("1.00") + "grown");  // neither list agrees
  ASSERT_TRUE(RemoveFile(dir / "srv/b/STRAY.EXE"));           // missing
  RunResult loud =
      RunQuillanBinary(dir.path(), {"--json", "r.jsonl", "--html", "r.html", "SERVER"});
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.out.find("STRAY.EXE"), std::string::npos) << loud.out;  // the missing echo
  std::string json = ReadFileBytes(dir / "r.jsonl");
  EXPECT_NE(json.find("{\"record\":\"missing\",\"verdict\":\"missing\",\"source\":\"list\","
                      "\"product\":\"LIST\","
                      "\"name\":\"STRAY.EXE\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"path\":\"srv/b/STRAY.EXE\""), std::string::npos) << json;
  std::string lib = json.substr(json.find("{\"record\":\"file\",\"path\":\"srv/a/sub/LIB.DLL\""));
  lib = lib.substr(0, lib.find('\n'));
  EXPECT_NE(lib.find("\"verdict\":\"deviates\",\"differs\":[\"size\""), std::string::npos) << lib;
  EXPECT_NE(lib.find("\"source\":\"list\""), std::string::npos) << lib;
  std::string faults = ValidateResultFiles({dir / "r.jsonl", dir / "r.html"});
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
  RunResult quiet = RunQuillanBinary(dir.path(), {"-q", "--json", "r.jsonl", "SERVER"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, WithHostLineEnds("deviates srv/a/BAD.EXE size 30 -> 39\n"
                                        "deviates srv/a/sub/LIB.DLL size 30 -> 35\n"
                                        "missing srv/b/STRAY.EXE\n"));
  EXPECT_EQ(quiet.err, "");
}

// QUILLAN_PAGE_ENTRIES lowers the most entries the page lists whole; a
// value that is not a whole number ends the run before anything is read or
// written, and without --html it is never read.
TEST(ResultsTest, QuillanPageEntriesSetsTheMostEntriesOfAWholePage) {
  const int files = kPosixHost ? 11 : 8;  // the files of the tree
  const struct {
    std::string value;
    bool cut;
  } pages[] = {{"", false},
               {"1000000", false},
               {std::to_string(files), false},
               {std::to_string(files - 1), true},
               {"0", true}};
  for (const auto& c : pages) {
    TempDir dir;
    WriteAuditTree(dir);
    CurrentDir here(dir.path());
    ScriptedHost host;
    host.environment["QUILLAN_PAGE_ENTRIES"] = c.value;
    RunResult run = RunQuillanHere({"-q", "--html", "r.html", "SERVER"}, &host);
    ASSERT_EQ(run.status, 0) << c.value << run.err;
    std::string page = ReadFileBytes("r.html");
    EXPECT_EQ(page.find("id=\"cut\"") != std::string::npos, c.cut) << c.value;
    EXPECT_EQ(page.find("more than " + c.value + ".</p>") != std::string::npos, c.cut) << c.value;
    std::string faults = ValidateResultFiles({dir / "r.html"});
    if (!ValidatorMissing()) {
      EXPECT_EQ(faults, "") << c.value;
    }
  }
  for (const char* value : {"ten", "-1", "10x", " 10", "+10", "99999999999999999999"}) {
    TempDir dir;
    WriteAuditTree(dir);
    CurrentDir here(dir.path());
    ScriptedHost host;
    host.environment["QUILLAN_PAGE_ENTRIES"] = value;
    RunResult refused = RunQuillanHere({"-q", "--html", "r.html", "SERVER"}, &host);
    EXPECT_EQ(refused.status, 1) << value;
    EXPECT_EQ(refused.err,
              std::string("QUILLAN_PAGE_ENTRIES must be a whole number: ") + value + "\n");
    EXPECT_FALSE(host.Exists("SERVER.RPT")) << value;
    EXPECT_FALSE(host.Exists("r.html")) << value;
    RunResult json = RunQuillanHere({"-q", "--json", "r.jsonl", "SERVER"}, &host);
    EXPECT_EQ(json.status, 0) << value << json.err;
  }
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
}

// Relative output names, the server's files and the report must all be resolved in the folder
// given, whether the option comes before or after them. In the third call the second -C counts
// from the first: audit/srv, then .., is audit again.
TEST(ResultsTest, DirectoryIsEnteredFirstWhereverItStands) {
  const std::vector<std::vector<std::string>> calls = {
      {"-C", "audit", "--json", "r.jsonl", "--html", "r.html", "SERVER"},
      {"--json", "r.jsonl", "--html", "r.html", "--directory", "audit", "SERVER"},
      {"-C", "audit/srv", "--json", "r.jsonl", "-C", "..", "--html", "r.html", "SERVER"},
  };
  for (const std::vector<std::string>& args : calls) {
    // New folders for each call, so that no file of an earlier call can pass for one written by
    // this call.
    TempDir dir;
    TempDir tree;
    WriteAuditTree(tree);
    // The tree is built apart and copied in, so that `dir` itself holds nothing but audit.
    fs::copy(HostPath(tree.path()), HostPath(dir / "audit"), fs::copy_options::recursive);
    RunResult result = RunQuillanBinary(dir.path(), args);
    EXPECT_EQ(result.status, 0) << args[1] << result.err;
    // Anything written before the folder was entered would show up here beside audit.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"audit"});
    for (const char* name : {"SERVER.RPT", "r.jsonl", "r.html"}) {
      EXPECT_TRUE(FileExists(dir / ("audit/" + std::string(name)))) << name;
    }
    std::string json = ReadFileBytes(dir / "audit/r.jsonl");
    std::string config = "\"config\":\"" + fs::canonical(HostPath(dir / "audit")).generic_string() +
                         "/QUILLAN.INI\"";
    EXPECT_NE(json.find(config), std::string::npos) << json.substr(0, 300);
  }
}

TEST(ResultsTest, DirectoryThatCannotBeEnteredEndsTheRunWithStatus2) {
  TempDir dir;
  WriteAuditTree(dir);
  dir.Write("plain", "a file, not a folder");
  std::vector<std::string> before = ListFolder(dir.path());
  // One name that does not exist and one that is a file; both must fail alike.
  for (const char* folder : {"missing", "plain"}) {
    RunResult result = RunQuillanBinary(dir.path(), {"--json", "r.jsonl", "-C", folder, "SERVER"});
    EXPECT_EQ(result.status, 2) << folder;
    EXPECT_EQ(result.out, "");
    // Just the start is compared; the reason after the colon is left to the host.
    EXPECT_EQ(result.err.rfind(std::string("Cannot enter folder ") + folder + ": ", 0), 0u)
        << result.err;
    EXPECT_EQ(ListFolder(dir.path()), before) << "nothing written";
  }
  // A missing argument is an error in the command line, with status 1, unlike a folder that cannot
  // be entered, with status 2.
  RunResult result = RunQuillanBinary(dir.path(), {"-C"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind(WithHostLineEnds("Option '-C' needs a folder\n"), 0), 0u)
      << result.err;
}

// Names are compared as files, not as text: ./srv/../SERVER.RPT is recognised as the report, and
// the message repeats it as it was typed.
TEST(ResultsTest, AnOutputThatNamesAnotherFileOfTheRunIsRefusedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", "SERVER.RPT"}, "Option '--json' names the report: SERVER.RPT"},
      {{"--html", "./srv/../SERVER.RPT"}, "Option '--html' names the report: ./srv/../SERVER.RPT"},
      {{"--json", "QUILLAN.INI"}, "Option '--json' names the configuration: QUILLAN.INI"},
      {{"--json", "r.jsonl", "--html", "r.jsonl"},
       "Option '--html' names the file of --json: r.jsonl"},
      {{"--html", "PROD.QLN"}, "Option '--html' names a reference list: PROD.QLN"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAuditTree(dir);
    // The folder listing compares names; the content of the configuration is compared separately,
    // because an overwritten file would keep its name.
    std::string ini = ReadFileBytes(dir / "QUILLAN.INI");
    std::vector<std::string> before = ListFolder(dir.path());
    std::vector<std::string> args = c.args;
    args.push_back("SERVER");
    RunResult result = RunQuillanBinary(dir.path(), args);
    EXPECT_EQ(result.status, 1) << c.message;
    // The whole of stderr is compared, so even a progress dot before the refusal would fail the
    // test.
    EXPECT_EQ(result.err, WithHostLineEnds(c.message + "\n"));
    EXPECT_EQ(ListFolder(dir.path()), before) << c.message;
    EXPECT_EQ(ReadFileBytes(dir / "QUILLAN.INI"), ini);
  }
  // The same file by its absolute name.
  TempDir dir;
  WriteAuditTree(dir);
  // canonical() needs a path that exists, and the report does not exist yet, so it is applied to
  // the folder and the name is added after.
  std::string absolute = fs::canonical(HostPath(dir.path())).generic_string() + "/SERVER.RPT";
  RunResult result = RunQuillanBinary(dir.path(), {"--json", absolute, "SERVER"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(FileExists(dir / "SERVER.RPT"));
}

TEST(ResultsTest, AnOutputThatCannotBeWrittenLeavesTheEarlierFilesAsTheyWere) {
  TempDir dir;
  WriteAuditTree(dir);
  dir.MkDir("a-folder");
  dir.Write("r.jsonl", "EARLIER JSON\n");
  dir.Write("r.html", "EARLIER PAGE\n");
  dir.Write("SERVER.RPT", "EARLIER REPORT\n");  // put in place with the others or not at all
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", "no/such/folder/x.jsonl"}, "Could not create no/such/folder/x.jsonl"},
      {{"--json", "r.jsonl", "--html", "a-folder"}, "Could not write a-folder: it is a folder"},
  };
  std::vector<std::string> before = ListFolder(dir.path());
  // Both cases run in one folder: each must leave it unchanged, so the second starts from the same
  // state.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("SERVER");
    RunResult result = RunQuillanBinary(dir.path(), args);
    EXPECT_EQ(result.status, 3) << c.message;
    // Searched for, not compared whole, since a run without -q also writes its progress to stderr.
    EXPECT_NE(result.err.find(WithHostLineEnds(c.message + "\n")), std::string::npos) << result.err;
    EXPECT_EQ(ListFolder(dir.path()), before) << "no temporary file left";
    EXPECT_TRUE(fs::is_directory(HostPath(dir / "a-folder")));
    // In the second case the JSON itself could be written and only the page's name is impossible;
    // still no output may be replaced.
    EXPECT_EQ(ReadFileBytes(dir / "r.jsonl"), "EARLIER JSON\n");
    EXPECT_EQ(ReadFileBytes(dir / "r.html"), "EARLIER PAGE\n");
    EXPECT_EQ(ReadFileBytes(dir / "SERVER.RPT"), "EARLIER REPORT\n");
  }
}

#ifndef _WIN32
TEST(ResultsTest, AnOutputInAFolderThatCannotBeWrittenEndsTheRunWithStatus3) {
  TempDir dir;
  WriteAuditTree(dir);
  dir.Write("ro/x.jsonl", "EARLIER JSON\n");
  // The run below may be made as another user, who needs to write the rest of the folder; only ro
  // is closed, to new files as well.
  chmod(dir.path().c_str(), 0777);
  chmod((dir / "ro").c_str(), 0555);
  std::string why;
  // Permission bits do not hold back root, so as root the test makes sense only if the program can
  // be run without privileges.
  if (geteuid() == 0 && !UnprivilegedRunPossible(dir.path(), why)) {
    // Opened again before the skip returns, so that the folder can be cleaned up.
    chmod((dir / "ro").c_str(), 0700);
    GTEST_SKIP() << why;
  }
  RunOptions options;
  options.unprivileged = true;
  RunResult result = RunQuillanBinaryWith(dir.path(), {"--json", "ro/x.jsonl", "SERVER"}, options);
  // Done before the checks, so that the folder can be removed however they turn out.
  chmod((dir / "ro").c_str(), 0700);
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("Could not create ro/x.jsonl\n"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes(dir / "ro/x.jsonl"), "EARLIER JSON\n");
  // The earlier file alone: no temporary file was left beside it.
  EXPECT_EQ(ListFolder(dir / "ro"), std::vector<std::string>{"x.jsonl"});
}

TEST(ResultsTest, AFullDiskLeavesTheEarlierFilesAsTheyWere) {
  TempDir dir;
  WriteAuditTree(dir);
  dir.Write("r.jsonl", "EARLIER JSON\n");
  dir.Write("r.html", "EARLIER PAGE\n");
  dir.Write("SERVER.RPT", "EARLIER REPORT\n");
  RunOptions options;
  // A limit on the size of each file stands in for the full disk.
  options.max_file_size = 12000;  // the report and the JSON fit, the page does not
  RunResult result = RunQuillanBinaryWith(
      dir.path(), {"--json", "r.jsonl", "--html", "r.html", "SERVER"}, options);
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("Could not write r.html\n"), std::string::npos) << result.err;
  // The JSON had fitted, yet the earlier one stays: one failed output holds back all three.
  EXPECT_EQ(ReadFileBytes(dir / "r.jsonl"), "EARLIER JSON\n");
  EXPECT_EQ(ReadFileBytes(dir / "r.html"), "EARLIER PAGE\n");
  EXPECT_EQ(ReadFileBytes(dir / "SERVER.RPT"), "EARLIER REPORT\n");
  std::vector<std::string> names = ListFolder(dir.path());
  // In byte order, capitals come before small letters. The full list also shows that no temporary
  // file remains.
  EXPECT_EQ(names, (std::vector<std::string>{"PROD.QLN", "QUILLAN.INI", "SERVER.RPT", "r.html",
                                             "r.jsonl", "srv"}));
}
#endif

}  // namespace
