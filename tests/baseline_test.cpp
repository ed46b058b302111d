// Baselines that hold every file, through the built program: a snapshot in
// the new format of a tree with every hard case audits back with every file
// ok and nothing missing, and each kind of change after it is caught by the
// file's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainBuild = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainBuild = false;
#else
constexpr bool kPlainBuild = true;
#endif
#else
constexpr bool kPlainBuild = true;
#endif
// A sparse file past 4 GiB is digested only where that is quick: not under
// the sanitizers, nor under Wine.
constexpr bool kHugeSparseFile = kPlainBuild && kPosixHost;

const char kSurvey[] = "[DIRECTORIES]\nsrv/apps /S\nsrv/tools\n[EXTENSIONS]\n.EXE\n.DLL\n";

// 23 bytes with a version marker.
std::string Program(const std::string& version) {
  return "MZ program VeRsIoN=" + version + std::string(1, '\0');
}

// The tree: long names, blanks, (POSIX) a tab, a line end and bytes that are
// not UTF-8, dates before 1980 and after 2107, a name in twelve folders, a
// link, and in the plain build a sparse file past 4 GiB.
void MakeTree(TempDir& dir, bool huge) {
  dir.Write("srv/tools/TOOL.EXE", Program("1.2"));
  dir.Write("srv/tools/blank name.EXE", Program("2.0"), 2001, 2, 3);
  dir.Write("srv/apps/office/A VERY LONG PROGRAM NAME.EXE", Program("3.1"), 2010, 10, 10);
  dir.Write(
      "srv/apps/office/\xc3\x9c"
      "BER.DLL",
      Program("1.0"));
  dir.Write("srv/apps/OLD.EXE", Program("0.9"), 1975, 6, 1);
  dir.Write("srv/apps/FUTURE.EXE", Program("9.9"), 2150, 1, 1);
  for (int k = 0; k < 12; ++k) {
    dir.Write("srv/apps/d" + std::to_string(k) + "/COMMON.DLL", Program("4." + std::to_string(k)));
  }
  if (kPosixHost) {
    dir.Write("srv/tools/tab\there.EXE", "x");
    dir.Write("srv/tools/line\nend.EXE", "y");
    dir.Write("srv/tools/bad\xff\xfe.EXE", "z");
    MakeLink("OLD.EXE", dir / "srv/apps/LINK.EXE");
    dir.Write("srv/apps/.hidden/H.EXE", "hidden");
  }
  if (huge) {
    dir.Write("srv/apps/SPARSE.DLL", "");
    ASSERT_TRUE(ResizeFile(dir / "srv/apps/SPARSE.DLL", (int64_t{5} << 30) + 7));
    SetModificationTime(dir / "srv/apps/SPARSE.DLL", 1994, 9, 5);
  }
}

// Takes the snapshot BASE with digests and sets up the audit against it.
void Baseline(TempDir& dir) {
  dir.Write("QUILLAN.INI", kSurvey);
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "BASE", "--digest"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  EXPECT_NE(snapshot.out.find("BASE.QLN: "), std::string::npos);
  EXPECT_NE(snapshot.out.find(WithHostLineEnds(" entries, 0 left out\n")), std::string::npos)
      << snapshot.out;
  dir.Write("QUILLAN.INI", std::string(kSurvey) + "[PRODUCTS]\nBASE\n");
}

// The report's entry lines (first column not blank), form feeds and CRs off.
std::vector<std::string> EntryLines(const std::string& report) {
  std::vector<std::string> lines;
  for (std::string line : Lines(report)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    if (line.empty() || line[0] == ' ' || line.rfind("ProgName", 0) == 0 ||
        line.rfind("----", 0) == 0 || line.find(" AUDIT ") != std::string::npos) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

bool IsOk(const std::string& line) {
  if (line.ends_with(" ok")) return true;
  std::size_t mark = line.rfind(" ok !! ");
  return mark != std::string::npos && line.ends_with("x !!");
}

TEST(BaselineTest, EveryFileRoundTrips) {
  TempDir dir;
  MakeTree(dir, kHugeSparseFile);
  Baseline(dir);
  const std::string list = ReadFileBytes(dir / "BASE.QLN");
  EXPECT_EQ(list.rfind(WithHostLineEnds("# quillan reference list 3\n"), 0), 0u);
  EXPECT_NE(list.find("mtime=1975-06-01T12:00:00Z"), std::string::npos);
  EXPECT_NE(list.find("mtime=2150-01-01T12:00:00Z"), std::string::npos);
  EXPECT_NE(list.find("dir=srv/apps file=office/A\\sVERY\\sLONG\\sPROGRAM\\sNAME.EXE "),
            std::string::npos);
  if (kPosixHost) {
    EXPECT_NE(list.find("file=bad\\xff\\xfe.EXE "), std::string::npos);
    EXPECT_NE(list.find("file=line\\nend.EXE "), std::string::npos);
  }
  std::size_t entries = Count(list, "\ndir=");  // CR LF on Windows hosts
  RunResult audit = RunQuillanBinary(dir.path(), {"--strict", "AUDIT"});
  EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
  std::vector<std::string> lines = EntryLines(ReadFileBytes(dir / "AUDIT.RPT"));
  EXPECT_EQ(lines.size(), entries);
  for (const std::string& line : lines) EXPECT_TRUE(IsOk(line)) << line;
  const std::string report = ReadFileBytes(dir / "AUDIT.RPT");
  EXPECT_NE(report.find("srv/apps/d0/COMMON.DLL"), std::string::npos);
  EXPECT_NE(report.find("srv/apps/d11/COMMON.DLL"), std::string::npos);
}

// What a report line says: "??", "missing", or the fields of a deviation
// ("differs: size,sha256") without the values beside them.
std::string VerdictOf(const std::string& line) {
  if (line.ends_with("??")) return "??";
  if (line.ends_with("missing")) return "missing";
  std::size_t at = line.find(" differs: ");
  if (at == std::string::npos) return line;
  std::string fields;
  for (at += 10; at < line.size();) {
    std::size_t blank = line.find(' ', at);
    if (!fields.empty()) fields += ',';
    fields += line.substr(at, blank - at);
    std::size_t next = line.find(", ", at);
    if (next == std::string::npos) break;
    at = next + 2;
  }
  return "differs: " + fields;
}

// The line of the report whose path is `path`, or "" when there is none.
std::string LineOf(const std::string& report, const std::string& path) {
  for (const std::string& line : EntryLines(report)) {
    if (line.rfind(path + " ", 0) == 0) return line;
  }
  return "";
}

struct ChangeCase {
  const char* what;
  const char* path;  // as the report shows it
  const char* verdict;
  void (*change)(TempDir& dir);
};

TEST(BaselineTest, EveryChangeIsCaughtByItsPath) {
  std::vector<ChangeCase> cases = {
      {"size grown by one byte", "srv/tools/TOOL.EXE", "differs: size,sha256",
       [](TempDir& d) {
         ASSERT_TRUE(WriteAt(d / "srv/tools/TOOL.EXE", 23, "!"));
         SetModificationTime(d / "srv/tools/TOOL.EXE", 1994, 9, 5);
       }},
      {"date changed", "srv/tools/TOOL.EXE", "differs: mtime",
       [](TempDir& d) { SetModificationTime(d / "srv/tools/TOOL.EXE", 1994, 9, 5, 13); }},
      {"version changed, size and date kept", "srv/tools/TOOL.EXE", "differs: version,sha256",
       [](TempDir& d) { d.Write("srv/tools/TOOL.EXE", Program("1.3")); }},
      {"file deleted", "srv/tools/TOOL.EXE", "missing",
       [](TempDir& d) { ASSERT_TRUE(RemoveFile(d / "srv/tools/TOOL.EXE")); }},
      {"file added", "srv/tools/NEW.EXE", "??",
       [](TempDir& d) { d.Write("srv/tools/NEW.EXE", Program("1.0")); }},
      {"one byte changed, size and time kept", "srv/tools/TOOL.EXE", "differs: sha256",
       [](TempDir& d) {
         ASSERT_TRUE(WriteAt(d / "srv/tools/TOOL.EXE", 1, "z"));
         SetModificationTime(d / "srv/tools/TOOL.EXE", 1994, 9, 5);
       }},
      {"a long-named file changed", "srv/apps/office/A VERY LONG PROGRAM NAME.EXE",
       "differs: size,sha256",
       [](TempDir& d) {
         const std::string path = d / "srv/apps/office/A VERY LONG PROGRAM NAME.EXE";
         ASSERT_TRUE(WriteAt(path, 30, "!!"));
         SetModificationTime(path, 2010, 10, 10);
       }},
#ifndef _WIN32
      {"set-user-ID bit set", "srv/tools/TOOL.EXE", "differs: mode",
       [](TempDir& d) {
         struct stat st;
         ASSERT_EQ(stat((d / "srv/tools/TOOL.EXE").c_str(), &st), 0);
         ASSERT_EQ(chmod((d / "srv/tools/TOOL.EXE").c_str(), (st.st_mode & 07777) | 04000), 0);
       }},
      {"a folder made writable by all", "srv/apps/office", "differs: mode",
       [](TempDir& d) { ASSERT_EQ(chmod((d / "srv/apps/office").c_str(), 0757), 0); }},
      {"a link retargeted", "srv/apps/LINK.EXE", "differs: target",
       [](TempDir& d) {
         ASSERT_TRUE(RemoveFile(d / "srv/apps/LINK.EXE"));
         MakeLink("FUTURE.EXE", d / "srv/apps/LINK.EXE");
       }},
      {"a file replaced by a FIFO", "srv/tools/TOOL.EXE", "differs: type",
       [](TempDir& d) {
         ASSERT_TRUE(RemoveFile(d / "srv/tools/TOOL.EXE"));
         ASSERT_EQ(mkfifo((d / "srv/tools/TOOL.EXE").c_str(), 0644), 0);
       }},
      {"a new file in a hidden folder", "srv/apps/.hidden/NEW.EXE", "??",
       [](TempDir& d) { d.Write("srv/apps/.hidden/NEW.EXE", "new"); }},
#endif
  };
#ifndef _WIN32
  // Only root can give a file away.
  if (geteuid() == 0) {
    cases.push_back(
        {"a file given to another owner", "srv/tools/TOOL.EXE", "differs: owner", [](TempDir& d) {
           ASSERT_EQ(lchown((d / "srv/tools/TOOL.EXE").c_str(), 1234, static_cast<gid_t>(-1)), 0);
         }});
  }
#endif
  for (const auto& c : cases) {
    TempDir dir;
    MakeTree(dir, false);
    Baseline(dir);
    c.change(dir);
    RunResult audit = RunQuillanBinary(dir.path(), {"--strict", "AUDIT"});
    EXPECT_EQ(audit.status, 6) << c.what << "\n" << audit.out << audit.err;
    std::string line = LineOf(ReadFileBytes(dir / "AUDIT.RPT"), c.path);
    EXPECT_EQ(VerdictOf(line), c.verdict) << c.what << ": " << line;
    if (std::string(c.verdict) != "??") {
      EXPECT_NE(audit.out.find(c.path), std::string::npos) << c.what << "\n" << audit.out;
    }
    // Every other file stays ok.
    for (const std::string& other : EntryLines(ReadFileBytes(dir / "AUDIT.RPT"))) {
      if (other.rfind(std::string(c.path) + " ", 0) != 0) {
        EXPECT_TRUE(IsOk(other)) << c.what << ": " << other;
      }
    }
  }
}

TEST(BaselineTest, KindsOfSnapshotNeedASnapshot) {
  TempDir dir;
  dir.Write("QUILLAN.INI", kSurvey);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--digest", "SERVER"}, "Option '--digest' needs --snapshot\n"},
      {{"--classic", "SERVER"}, "Option '--classic' needs --snapshot\n"},
      {{"--snapshot", "BASE", "--classic", "--digest"},
       "Options '--classic' and '--digest' do not go together\n"},
  };
  for (const auto& c : cases) {
    RunResult run = RunQuillanBinary(dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, WithHostLineEnds(std::string(c.message) + "Syntax: QUILLAN ServerName\n"));
    EXPECT_FALSE(FileExists(dir / "BASE.QLN"));
  }
}

}  // namespace
