// The run driver, through the built program.
#include "quillan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "survey/entry.h"
#include "survey_probe.h"
#include "version.h"

namespace {

// Usage line that the rows ending in status 1 or 2 expect on standard error, after the message
// that names the cause. A run without a server name has no such message, so there the usage stands
// alone.
const char kUsage[] = "Syntax: QUILLAN ServerName\n";

TEST(DriverTest, BuildDateHasTheBannerForm) {
  std::string date = BuildDate();
  // Three letters of month, a space, two places for the day, a space and four digits of year make
  // 3 + 1 + 2 + 1 + 4 = 11.
  ASSERT_EQ(date.size(), 11u);  // such as "Sep 20 1994"
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)),
            std::string::npos);
}

#ifdef _WIN32
// The refused characters differ by host, and the message lists them, so the expected text is
// chosen at compile time together with the program's host. Control characters are refused on both.
const char kRefused[] = "Server name must not contain / \\ : * ? \" < > | or control characters\n";
const char kSnapshotRefused[] =
    "Snapshot name must not contain / \\ : * ? \" < > | or control characters\n";
#else
const char kRefused[] = "Server name must not contain / \\ : or control characters\n";
const char kSnapshotRefused[] = "Snapshot name must not contain / \\ : or control characters\n";
#endif
// The two table rows beside this limit use 78 characters, which are taken, and 79, which are
// refused with this text.
const char kSnapshotTooLong[] =
    "Snapshot name must not be longer than 78 characters (a [PRODUCTS] line holds no more)\n";
const char kSnapshotComment[] =
    "Snapshot name must not start with ';' (a [PRODUCTS] line would be a comment)\n";
const char kSnapshotHeader[] =
    "Snapshot name must not hold a section header such as [CONFIG] (a [PRODUCTS] line would be "
    "one)\n";
const char kJobs[] = "Option '--jobs' needs a number from 1 to 256\n";
// One directory and one ending. The configuration file itself ends in .INI, so a survey of the
// otherwise empty folder finds one file: one progress dot, a report for a server run, and "1
// entry" for a snapshot run.
const char kSurveyDot[] = "[DIRECTORIES]\n.\n[EXTENSIONS]\n.INI\n";

// One run of the program in a fresh folder: the configuration it finds (none
// when null), its arguments, and what it must leave: status, standard output,
// standard error and the folder's names.
struct DriverCase {
  const char* what;
  // Null and an empty text differ: null leaves the folder without QUILLAN.INI, which leads to
  // status 2 once the arguments are accepted.
  const char* ini;
  std::vector<std::string> args;
  int status;
  // Both output texts are written with LF and converted to the host's line ends just before the
  // comparison.
  std::string out;
  std::string err;
  // The comparison depends on order, so the names stand in ascending byte order: "QUILLAN.INI"
  // comes before "[config].QLN" because 'Q' is 0x51 and '[' is 0x5B. The configuration counts as a
  // name too, so a stray or missing file fails the row.
  std::vector<std::string> folder;
};

TEST(DriverTest, Runs) {
  using V = std::vector<std::string>;
  const std::string usage = kUsage;
  const std::string b = Banner();
  std::string help;
  {
    TempDir dir;
    help = RunQuillanBinary(dir.path(), {"--help"}).out;
  }
  std::erase(help, '\r');  // the rows below have LF line ends
  ASSERT_EQ(help.rfind("Syntax: QUILLAN", 0), 0u) << help;
  for (const char* option :
       {"--help", "--version", "--strict", "--snapshot NAME", "--force", "--jobs N"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const char* status :
       {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "  6  ", "  7  ", "  8  "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  // One case a row.
  // clang-format off
  std::vector<DriverCase> cases = {
      {"no argument", nullptr, {}, 1, b, usage, {}},
      {"an empty argument is none", kSurveyDot, {""}, 1, b, usage, {"QUILLAN.INI"}},
      {"parent folder", kSurveyDot, {"../X"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"slash", kSurveyDot, {"a/b"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"drive", kSurveyDot, {"C:"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"backslash", kSurveyDot, {"x\\y"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"slash in the first 8", kSurveyDot, {"FILESER/x"}, 1, b, kRefused + usage,
       {"QUILLAN.INI"}},
      {"escape", kSurveyDot, {"AB\x1b[2J"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"line feed", kSurveyDot, {"A\nB"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"delete", kSurveyDot, {"AB\x7f"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"slash beyond the 8th character", nullptr, {"FILESERV/x"}, 2, b,
       "INI-File not found\n" + usage, {}},
      {"control character beyond the 8th", kSurveyDot, {"FILESERV\x1b"}, 0, b + "\n", ".",
       {"FILESERV.RPT", "QUILLAN.INI"}},
      {"first 8 characters, further arguments ignored", kSurveyDot, {"FILESERVER01", "-x"}, 0,
       b + "\n", ".", {"FILESERV.RPT", "QUILLAN.INI"}},
      {"a character cut at the 8th byte is left out", kSurveyDot, {"ABCDEFG\xc3\xa9"}, 0,
       b + "\n", ".", {"ABCDEFG.RPT", "QUILLAN.INI"}},
      {"three-byte character", kSurveyDot, {"ABCDEF\xe2\x82\xac"}, 0, b + "\n", ".",
       {"ABCDEF.RPT", "QUILLAN.INI"}},
      {"a character that fits whole stays", kSurveyDot, {"ABCDE\xe2\x82\xacX"}, 0, b + "\n",
       ".", {"ABCDE\xe2\x82\xac.RPT", "QUILLAN.INI"}},
      {"missing configuration", nullptr, {"SERVER"}, 2, b, "INI-File not found\n" + usage, {}},
      {"nothing configured", "; nothing to survey\n", {"SERVER"}, 0, b + "\n",
       "Nothing to report\n", {"QUILLAN.INI"}},
      {"one dot per directory and ending",
       "[DIRECTORIES]\na\nb\n[EXTENSIONS]\n.EXE\n.DLL\n.COM\n", {"SERVER"}, 0, b + "\n",
       "......Nothing to report\n", {"QUILLAN.INI"}},
      {"missing product file", "[PRODUCTS]\nBASE\n", {"SERVER"}, 0, b + "\n",
       "BASE.QLN not found\nNothing to report\n", {"QUILLAN.INI"}},
      {"missing product file with controls in its name", "[PRODUCTS]\nB\x1b[2J\xc2\x9b\n",
       {"SERVER"}, 0, b + "\n", "B?[2J?.QLN not found\nNothing to report\n", {"QUILLAN.INI"}},
      // Options.
      {"--help", kSurveyDot, {"--help", "SERVER"}, 0, help, "", {"QUILLAN.INI"}},
      {"-h", kSurveyDot, {"-h"}, 0, help, "", {"QUILLAN.INI"}},
      {"/?", kSurveyDot, {"--strict", "/?"}, 0, help, "", {"QUILLAN.INI"}},
      {"--version", kSurveyDot, {"--version", "SERVER"}, 0, b, "", {"QUILLAN.INI"}},
      {"unknown option", kSurveyDot, {"--bogus", "SERVER"}, 1, b,
       "Unknown option '--bogus'\n" + usage, {"QUILLAN.INI"}},
      {"unknown short option", kSurveyDot, {"-x"}, 1, b, "Unknown option '-x'\n" + usage,
       {"QUILLAN.INI"}},
      {"unknown option with controls", kSurveyDot, {"--\x1b[2J\xc2\x9b"}, 1, b,
       "Unknown option '--?[2J?'\n" + usage, {"QUILLAN.INI"}},
      {"-- ends the options", kSurveyDot, {"--", "-SRV"}, 0, b + "\n", ".",
       {"-SRV.RPT", "QUILLAN.INI"}},
      {"--strict without a server name", kSurveyDot, {"--strict"}, 1, b, usage,
       {"QUILLAN.INI"}},
      {"--force without --snapshot", kSurveyDot, {"--force", "SERVER"}, 1, b,
       "Option '--force' needs --snapshot\n" + usage, {"QUILLAN.INI"}},
      {"--snapshot without a name", kSurveyDot, {"--snapshot"}, 1, b,
       "Option '--snapshot' needs a name\n" + usage, {"QUILLAN.INI"}},
      {"--snapshot with an empty name", kSurveyDot, {"--snapshot", ""}, 1, b,
       "Option '--snapshot' needs a name\n" + usage, {"QUILLAN.INI"}},
      {"--snapshot with a path", kSurveyDot, {"--snapshot", "../BASE"}, 1, b,
       kSnapshotRefused + usage,
       {"QUILLAN.INI"}},
      {"--snapshot without a configuration", nullptr, {"--snapshot", "BASE"}, 2, b,
       "INI-File not found\n" + usage, {}},
      // A snapshot is used through a [PRODUCTS] line naming it: a name that
      // line cannot hold is refused before anything is read.
      {"--snapshot with a name a [PRODUCTS] line cannot hold", kSurveyDot,
       {"--snapshot", std::string(79, 'L')}, 1, b, kSnapshotTooLong + usage, {"QUILLAN.INI"}},
      {"--snapshot with the longest name a [PRODUCTS] line holds", kSurveyDot,
       {"--snapshot", std::string(78, 'L')}, 0, b + "\n" + std::string(78, 'L') +
       ".QLN: 2 entries, 0 left out\n", ".", {std::string(78, 'L') + ".QLN", "QUILLAN.INI"}},
      {"--snapshot with a name of 300 characters", kSurveyDot,
       {"--snapshot", std::string(300, 'L')}, 1, b, kSnapshotTooLong + usage, {"QUILLAN.INI"}},
      {"--snapshot with a name a [PRODUCTS] line takes for a comment", kSurveyDot,
       {"--snapshot", ";BASE"}, 1, b, kSnapshotComment + usage, {"QUILLAN.INI"}},
      {"--snapshot with a name holding a section header", kSurveyDot,
       {"--snapshot", "A[CONFIG]"}, 1, b, kSnapshotHeader + usage, {"QUILLAN.INI"}},
      {"--snapshot with a name that is a section header", kSurveyDot,
       {"--snapshot", "[PRODUCTS]"}, 1, b, kSnapshotHeader + usage, {"QUILLAN.INI"}},
      {"--snapshot with a name too long, no configuration", nullptr,
       {"--snapshot", std::string(100, 'L')}, 1, b, kSnapshotTooLong + usage, {}},
      {"--snapshot with a header in lower case, an ordinary line", kSurveyDot,
       {"--snapshot", "[config]"}, 0, b + "\n[config].QLN: 2 entries, 0 left out\n", ".",
       {"QUILLAN.INI", "[config].QLN"}},
      {"--jobs without a number", kSurveyDot, {"--jobs"}, 1, b, kJobs + usage, {"QUILLAN.INI"}},
      {"--jobs 0", kSurveyDot, {"--jobs", "0", "SERVER"}, 1, b, kJobs + usage, {"QUILLAN.INI"}},
      {"--jobs of letters", kSurveyDot, {"--jobs", "x", "SERVER"}, 1, b, kJobs + usage,
       {"QUILLAN.INI"}},
      {"--jobs beyond 256", kSurveyDot, {"--jobs", "257", "SERVER"}, 1, b, kJobs + usage,
       {"QUILLAN.INI"}},
      {"--jobs 256", kSurveyDot, {"--jobs", "256", "SERVER"}, 0, b + "\n", ".",
       {"QUILLAN.INI", "SERVER.RPT"}},
  };
  // Names that only some hosts refuse.
#ifdef _WIN32
  const std::string device = "Server name must not be a device name\n";
  cases.insert(cases.end(), {
      {"device name", kSurveyDot, {"CON"}, 1, b, device + usage, {"QUILLAN.INI"}},
      {"device name in any case, with an ending", kSurveyDot, {"lpt1.txt"}, 1, b,
       device + usage, {"QUILLAN.INI"}},
      {"device name cut to 8 characters", kSurveyDot, {"COM9.RPTXYZ"}, 1, b, device + usage,
       {"QUILLAN.INI"}},
      {"asterisk", kSurveyDot, {"A*B"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"vertical bar", kSurveyDot, {"A|B"}, 1, b, kRefused + usage, {"QUILLAN.INI"}},
      {"a name that begins like a device", kSurveyDot, {"CONSOLE"}, 0, b + "\n", ".",
       {"CONSOLE.RPT", "QUILLAN.INI"}},
  });
#else
  cases.insert(cases.end(), {
      {"device names of other hosts", kSurveyDot, {"CON"}, 0, b + "\n", ".",
       {"CON.RPT", "QUILLAN.INI"}},
      {"asterisk", kSurveyDot, {"A*B"}, 0, b + "\n", ".", {"A*B.RPT", "QUILLAN.INI"}},
  });
#endif
  // clang-format on
  for (const DriverCase& c : cases) {
    TempDir dir;
    if (c.ini != nullptr) dir.Write("QUILLAN.INI", c.ini);
    RunResult run = RunQuillanBinary(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, WithHostLineEnds(c.out)) << c.what;
    EXPECT_EQ(run.err, WithHostLineEnds(c.err)) << c.what;
    EXPECT_EQ(ListFolder(dir.path()), V(c.folder)) << c.what;
  }
}

// A snapshot with the longest name a [PRODUCTS] line holds is read back
// through that line.
TEST(DriverTest, SnapshotOfTheLongestNameIsUsable) {
  const std::string name(78, 'L');
  TempDir dir;
  // The product line is in the configuration before the product file exists. The first run below
  // writes that file, and the second reads it through this line.
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\n.\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\n" + name + "\n");
  // The survey takes the version from this text whatever the case of its letters; the report is
  // later searched for the same 1.20.
  dir.Write("TOOL.EXE", "VeRsIoN=1.20");
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", name});
  // The audit needs the product file this run writes, so nothing after a failure here would mean
  // anything.
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  RunResult audit = RunQuillanBinary(dir.path(), {"SERVER"});
  EXPECT_EQ(audit.status, 0) << audit.err;
  // One directory with one ending gives one dot. The exact comparison also rules out a "not found"
  // line, which would appear here if the 78-character name had been cut or misread on its way
  // through the configuration.
  EXPECT_EQ(audit.err, ".") << audit.err;
  std::string report = ReadFileBytes(dir / "SERVER.RPT");
  // The version found in TOOL.EXE agrees with the one in the snapshot, so the entry is reported as
  // ok.
  EXPECT_NE(report.find("1.20    ok"), std::string::npos) << report;
}

TEST(DriverTest, ServerTagStandsInTheFooter) {
  TempDir dir;
  dir.Write("QUILLAN.INI", kSurveyDot);
  RunResult run = RunQuillanBinary(dir.path(), {"FILESERVER01"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string report = ReadFileBytes(dir / "FILESERV.RPT");
  // The spaces on both sides show that the tag is the cut name: the full FILESERVER01 would not
  // match.
  EXPECT_NE(report.find(" FILESERV "), std::string::npos);
}

// The driver asks the host which names it refuses: under the rules of a
// host with device names, the names such a host refuses are refused on any
// host, with the same messages and status.
class NameRulesTest : public StateTest {
 protected:
  RunResult RunUnder(const NameRules& rules, std::vector<std::string> args) {
    ScriptedHost host;
    host.name_rules = rules;
    return RunQuillanHere(std::move(args), &host);
  }
};

TEST_F(NameRulesTest, RefusedAsTheHostSays) {
  const NameRules windows = {"/\\:*?\"<>|", true, true};
  const NameRules posix = {"/\\:", false, false};
  const std::string usage = kUsage;
  const std::string characters = "must not contain / \\ : * ? \" < > | or control characters\n";
  struct Case {
    const char* what;
    NameRules rules;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"device name", windows, {"CON"}, 1, "Server name must not be a device name\n" + usage},
      {"device name cut to 8",
       windows,
       {"COM9.RPTXYZ"},
       1,
       "Server name must not be a device name\n" + usage},
      {"asterisk", windows, {"A*B"}, 1, "Server name " + characters + usage},
      {"snapshot device name",
       windows,
       {"--snapshot", "nul.x"},
       1,
       "Snapshot name must not be a device name\n" + usage},
      {"snapshot quote", windows, {"--snapshot", "A\"B"}, 1, "Snapshot name " + characters + usage},
      // Taken, and then there is no configuration in the empty folder. On a
      // Windows host the report's name still leads to the console, which
      // is no file to replace, and that is known before anything is read.
      {"no device names",
       posix,
       {"CON"},
       kPosixHost ? 2 : 3,
       kPosixHost ? "INI-File not found\n" + usage
                  : std::string("Could not write CON.RPT: it is not a regular file\n")},
      {"asterisk taken", posix, {"A*B"}, 2, "INI-File not found\n" + usage},
  };
  TempDir dir;
  CurrentDir here(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = RunUnder(c.rules, c.args);
    EXPECT_EQ(run.status, c.status);
    std::erase(run.out, '\r');  // whatever the host's line ends, the rows have LF
    std::erase(run.err, '\r');
    EXPECT_EQ(run.out, Banner());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
  }
}

class MarkerTest : public StateTest {};

TEST_F(MarkerTest, SurveyOfTheProgramsFolderFindsItsOwnVersion) {
  std::string binary = QUILLAN_BINARY;
  std::string folder = binary.substr(0, binary.rfind('/') + 1);
  std::string name = binary.substr(binary.rfind('/') + 1);
  ScanDir(run, folder, name.substr(name.size() - 1));  // "*" + last letter matches the program
  const FoundFile* found = nullptr;
  for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) {
    if (f->name == name) found = f;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->version, QUILLAN_VERSION);
}

}  // namespace
