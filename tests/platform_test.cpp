#include "platform.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "date.h"
#include "helpers.h"

namespace {

std::map<std::string, DirEntry> Search(const std::string& pattern, unsigned mask) {
  std::map<std::string, DirEntry> found;
  std::unique_ptr<DirSearch> search = RealHost().Find(pattern, mask, FolderId{});
  DirEntry entry;
  while (search->Next(entry)) found[entry.name] = entry;
  return found;
}

class HostTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir.Write("TOOL.EXE", "12345", 1994, 9, 5);
    dir.Write(".hidden.exe", "x");
    dir.Write("sub/inner.exe", "x");
    dir.MkDir(".secret");
    dir.MkDir("match.exe");
    symlink("TOOL.EXE", (dir / "tolink.exe").c_str());
    symlink("sub", (dir / "dirlink.exe").c_str());
    symlink("nowhere", (dir / "dangling.exe").c_str());
    mkfifo((dir / "pipe.exe").c_str(), 0644);
  }
  TempDir dir;
};

TEST_F(HostTest, FileSearchReturnsRegularFilesOnly) {
  std::map<std::string, DirEntry> found = Search(dir.path() + "\\*.EXE", kFileMask);
  std::vector<std::string> names;
  for (const auto& [name, entry] : found) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.exe", "TOOL.EXE", "tolink.exe"}));
  EXPECT_EQ(found["TOOL.EXE"].size, 5);
  EXPECT_EQ(found["TOOL.EXE"].date, PackDate(1994, 9, 5));
  EXPECT_EQ(found["tolink.exe"].size, 5);
  EXPECT_TRUE(found[".hidden.exe"].attrib & kAttrHidden);
}

TEST_F(HostTest, DirectorySearchLeavesOutHiddenDirectoriesAndMarksNoLinks) {
  std::map<std::string, DirEntry> found = Search(dir.path() + "/*.*", kAttrDirectory);
  EXPECT_TRUE(found["."].attrib & kAttrDirectory);
  EXPECT_TRUE(found[".."].attrib & kAttrDirectory);
  EXPECT_TRUE(found["sub"].attrib & kAttrDirectory);
  EXPECT_TRUE(found["match.exe"].attrib & kAttrDirectory);
  EXPECT_EQ(found.count(".secret"), 0u);
  ASSERT_EQ(found.count("dirlink.exe"), 1u);
  EXPECT_FALSE(found["dirlink.exe"].attrib & kAttrDirectory);
  EXPECT_FALSE(found["TOOL.EXE"].attrib & kAttrDirectory);
}

TEST_F(HostTest, MissingDirectoryFindsNothing) {
  EXPECT_TRUE(Search(dir / "absent/*.*", kFileMask).empty());
  EXPECT_TRUE(Search(dir / "absent/*.*", kAttrDirectory).empty());
}

TEST_F(HostTest, PackedDatesAreClampedAtBothEnds) {
  dir.Write("OLD.EXE", "x", 1979, 12, 31);
  dir.Write("FIRST.EXE", "x", 1980, 1, 1);
  dir.Write("LAST.EXE", "x", 2107, 12, 31);
  dir.Write("LATE.EXE", "x", 2108, 1, 1);
  std::map<std::string, DirEntry> found = Search(dir / "*.EXE", kFileMask);
  EXPECT_EQ(found["OLD.EXE"].date, PackDate(1980, 1, 1));
  EXPECT_EQ(found["FIRST.EXE"].date, PackDate(1980, 1, 1));
  EXPECT_EQ(found["LAST.EXE"].date, PackDate(2107, 12, 31));
  EXPECT_EQ(found["LATE.EXE"].date, PackDate(2107, 12, 31));
}

// Sets the time zone for its lifetime (a POSIX TZ string needs no zone
// files); the tests' own zone is UTC.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// File dates and today's date are local dates. 14 hours east of UTC a file
// written late in the evening (UTC) is dated the next day; and the dates 14
// hours east and 12 hours west of UTC always differ, so at least one of them
// is not the date in UTC.
TEST_F(HostTest, DatesAreLocal) {
  dir.Write("LATE.EXE", "x");
  SetModificationTime(dir / "LATE.EXE", 1994, 9, 5, 22, 30);
  std::vector<CalendarDate> todays;
  for (const char* tz : {"QLN-14", "QLN+12"}) {
    TimeZone zone(tz);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    CalendarDate today = RealHost().Today();
    EXPECT_EQ(today.day, local.tm_mday) << tz;
    EXPECT_EQ(today.month, local.tm_mon + 1) << tz;
    EXPECT_EQ(today.year, local.tm_year + 1900) << tz;
    todays.push_back(today);
  }
  EXPECT_NE(todays[0].day, todays[1].day);
  TimeZone east("QLN-14");
  EXPECT_EQ(Search(dir / "LATE.EXE", kFileMask)["LATE.EXE"].date, PackDate(1994, 9, 6));
}

TEST_F(HostTest, OpensOnlyRegularFiles) {
  EXPECT_NE(RealHost().OpenBinary(dir / "TOOL.EXE"), nullptr);
  EXPECT_EQ(RealHost().OpenBinary(dir / "pipe.exe"), nullptr);  // would block if opened plainly
  EXPECT_EQ(RealHost().OpenBinary(dir / "sub"), nullptr);
  EXPECT_EQ(RealHost().OpenBinary(dir / "dangling.exe"), nullptr);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = dir / "sock.exe";
  if (sock >= 0 && path.size() < sizeof address.sun_path) {
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(RealHost().OpenBinary(path), nullptr);
    EXPECT_EQ(Search(dir / "sock.*", kFileMask).size(), 0u);
  }
  if (sock >= 0) close(sock);
}

TEST_F(HostTest, ReadsAtSixtyFourBitOffsets) {
  std::unique_ptr<BinaryFile> file = RealHost().OpenBinary(dir / "TOOL.EXE");
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(2, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "345");
  EXPECT_EQ(file->ReadAt(int64_t{5} << 32, buffer, sizeof buffer), 0u);
}

TEST_F(HostTest, ReportBecomesVisibleOnlyWhenCommitted) {
  CurrentDir here(dir.path());
  dir.Write("OLD.RPT", "previous\n");
  {
    std::unique_ptr<ReportFile> report = RealHost().CreateReport("OLD.RPT");
    ASSERT_NE(report, nullptr);
    std::fputs("new\n", report->Stream());
    EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  }  // abandoned: the previous report stays, no temporary file is left
  EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  std::unique_ptr<ReportFile> report = RealHost().CreateReport("OLD.RPT");
  std::fputs("new\n", report->Stream());
  EXPECT_TRUE(report->Commit());
  EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "new\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "OLD.RPT").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  std::vector<std::string> names = ListFolder(dir.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("OLD.RPT", 0) == 0; }),
            1);
}

// A file that must not replace another (a snapshot without --force) is
// committed only while its name is free, also when the name is taken while
// it is written.
TEST_F(HostTest, CommitNewNeverReplaces) {
  CurrentDir here(dir.path());
  EXPECT_FALSE(RealHost().Exists("NEW.QLN"));
  std::unique_ptr<ReportFile> file = RealHost().CreateReport("NEW.QLN");
  ASSERT_NE(file, nullptr);
  std::fputs("snapshot\n", file->Stream());
  dir.Write("NEW.QLN", "taken meanwhile\n");
  EXPECT_TRUE(RealHost().Exists("NEW.QLN"));
  EXPECT_FALSE(file->CommitNew());
  file.reset();
  EXPECT_EQ(ReadFileBytes(dir / "NEW.QLN"), "taken meanwhile\n");
  for (const std::string& name : ListFolder(dir.path())) {
    EXPECT_EQ(name.find("NEW.QLN."), std::string::npos) << name;
  }
  unlink((dir / "NEW.QLN").c_str());
  file = RealHost().CreateReport("NEW.QLN");
  std::fputs("snapshot\n", file->Stream());
  EXPECT_TRUE(file->CommitNew());
  EXPECT_EQ(ReadFileBytes(dir / "NEW.QLN"), "snapshot\n");
}

TEST_F(HostTest, FullDiskLeavesThePreviousReport) {
  CurrentDir here(dir.path());
  dir.Write("OLD.RPT", "previous\n");
  ScriptedHost host;
  host.report_capacity = 10;
  std::unique_ptr<ReportFile> report = host.CreateReport("OLD.RPT");
  ASSERT_NE(report, nullptr);
  std::fputs("more than ten bytes of report\n", report->Stream());
  EXPECT_FALSE(report->Commit());
  report.reset();
  EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  for (const std::string& name : ListFolder(dir.path())) {
    EXPECT_EQ(name.find("OLD.RPT."), std::string::npos) << name;
  }
}

// The host keeps what it read of a folder for the searches that follow; a
// folder that changed since must be read again. Only folders that last
// changed a few seconds before they are read may be kept, so the folders
// here are made first and left to settle.
std::vector<std::string> Names(const std::string& pattern, unsigned mask = kFileMask) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : Search(pattern, mask)) names.push_back(name);
  return names;
}

std::string ReadAll(const std::string& path) {
  std::unique_ptr<BinaryFile> file = RealHost().OpenBinary(path);
  if (file == nullptr) return "(not opened)";
  char buffer[64] = {};
  return std::string(buffer, file->ReadAt(0, buffer, sizeof buffer));
}

TEST(FolderListingTest, EveryChangeOfAKeptFolderIsSeen) {
  TempDir root;
  root.Write("a/ONE.EXE", "one");
  root.Write("a/TWO.DLL", "two");
  root.Write("b/OLD.EXE", "old");
  root.Write("c1/sub/C1.EXE", "first");
  root.Write("c2/sub/C2.EXE", "second");
  root.Write("d/SAME.EXE", "same");
  sleep(4);

  // Searches of one folder for one ending after the other, with changes
  // between them.
  EXPECT_EQ(Names(root / "a\\*.EXE"), (std::vector<std::string>{"ONE.EXE"}));
  root.Write("a/NEW.DLL", "new");
  EXPECT_EQ(Names(root / "a\\*.DLL"), (std::vector<std::string>{"NEW.DLL", "TWO.DLL"}));
  ASSERT_EQ(unlink((root / "a/ONE.EXE").c_str()), 0);
  EXPECT_TRUE(Names(root / "a\\*.EXE").empty());

  // A directory search, a new file, then the file search.
  EXPECT_EQ(Names(root / "b\\*.*", kAttrDirectory).size(), 3u);  // ".", ".." and OLD.EXE
  root.Write("b/LATE.EXE", "late");
  EXPECT_EQ(Names(root / "b\\*.EXE"), (std::vector<std::string>{"LATE.EXE", "OLD.EXE"}));

  // The same relative folder seen from two current folders, and a file of
  // it opened while its search is in progress.
  for (const char* top : {"c1", "c2"}) {
    CurrentDir here(root / top);
    std::unique_ptr<DirSearch> search = RealHost().Find("sub\\*.EXE", kFileMask, FolderId{});
    DirEntry entry;
    ASSERT_TRUE(search->Next(entry));
    EXPECT_EQ(entry.name, top == std::string("c1") ? "C1.EXE" : "C2.EXE");
    EXPECT_EQ(ReadAll("sub\\" + entry.name), top == std::string("c1") ? "first" : "second");
    EXPECT_EQ(ReadAll(root / "d/SAME.EXE"), "same");  // a file of another folder
    EXPECT_FALSE(search->Next(entry));
  }

  // An unchanged folder gives what a fresh read gives.
  EXPECT_EQ(Names(root / "d\\*.*", kAttrDirectory).size(), 3u);
  EXPECT_EQ(Names(root / "d\\*.EXE"), (std::vector<std::string>{"SAME.EXE"}));
  EXPECT_EQ(Names(root / "d\\*.DLL"), (std::vector<std::string>{}));
  EXPECT_EQ(Search(root / "d\\*.EXE", kFileMask)["SAME.EXE"].size, 4);
}

}  // namespace
