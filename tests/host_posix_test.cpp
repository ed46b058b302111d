#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "basics/dates.h"
#include "helpers.h"
#include "host/atomic_file.h"
#include "host/host.h"
#include "host/listing_cache.h"

namespace {

// What the host's listing of a folder says of each entry, and what opening
// it gives.
struct Seen {
  EntryKind kind = EntryKind::kUnknown;  // as KindOf gives it
  unsigned attrib = 0;
  bool is_file = false;
  bool opened = false;
  FileInfo info;
};

std::map<std::string, Seen> Listed(const std::string& path) {
  std::map<std::string, Seen> seen;
  std::unique_ptr<Folder> folder = OpenFolderAt(RealHost(), path);
  if (folder == nullptr) return seen;
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    Seen& entry = seen[std::string(folder->Entry(i).name)];
    entry.kind = folder->KindOf(i);
    entry.attrib = folder->Entry(i).attrib;
    entry.is_file = folder->IsFile(i);
    std::unique_ptr<BinaryFile> file = folder->Open(i);
    entry.opened = file != nullptr;
    if (file != nullptr) entry.info = file->Info();
  }
  return seen;
}

class HostTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir.Write("TOOL.EXE", "12345", 1994, 9, 5);
    dir.Write(".hidden.exe", "x");
    dir.Write("sub/inner.exe", "x");
    dir.MkDir(".secret");
    symlink("TOOL.EXE", (dir / "tolink.exe").c_str());
    symlink("sub", (dir / "dirlink.exe").c_str());
    symlink("nowhere", (dir / "dangling.exe").c_str());
    mkfifo((dir / "pipe.exe").c_str(), 0644);
  }
  TempDir dir;
};

// The listing gives every entry but "." and "..", with its kind; only
// regular files and links to them are files and can be opened, their size
// and date those of the open file.
TEST_F(HostTest, ListingKindsAndWhatOpens) {
  alarm(60);  // a FIFO opened for reading would block here
  std::map<std::string, Seen> seen = Listed(dir.path() + "\\");
  alarm(0);
  std::vector<std::string> names;
  for (const auto& [name, entry] : seen) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.exe", ".secret", "TOOL.EXE", "dangling.exe",
                                             "dirlink.exe", "pipe.exe", "sub", "tolink.exe"}));
  EXPECT_EQ(seen["TOOL.EXE"].kind, EntryKind::kFile);
  EXPECT_TRUE(seen["TOOL.EXE"].opened);
  EXPECT_EQ(seen["TOOL.EXE"].info.size, 5);
  EXPECT_EQ(seen["TOOL.EXE"].info.date, PackDate(1994, 9, 5));
  EXPECT_TRUE(seen[".hidden.exe"].attrib & kAttrHidden);
  EXPECT_TRUE(seen[".hidden.exe"].opened);
  EXPECT_EQ(seen["sub"].kind, EntryKind::kDirectory);
  EXPECT_EQ(seen[".secret"].kind, EntryKind::kDirectory);
  EXPECT_TRUE(seen[".secret"].attrib & kAttrHidden);
  EXPECT_FALSE(seen["sub"].is_file);
  EXPECT_FALSE(seen["sub"].opened);
  // Links: to a file it is a file, read through; to a folder or nowhere not.
  EXPECT_EQ(seen["tolink.exe"].kind, EntryKind::kLink);
  EXPECT_TRUE(seen["tolink.exe"].is_file);
  EXPECT_EQ(seen["tolink.exe"].info.size, 5);
  EXPECT_EQ(seen["dirlink.exe"].kind, EntryKind::kLink);
  EXPECT_FALSE(seen["dirlink.exe"].is_file);
  EXPECT_FALSE(seen["dirlink.exe"].opened);
  EXPECT_FALSE(seen["dangling.exe"].is_file);
  EXPECT_FALSE(seen["dangling.exe"].opened);
  EXPECT_EQ(seen["pipe.exe"].kind, EntryKind::kOther);
  EXPECT_FALSE(seen["pipe.exe"].opened);
}

TEST_F(HostTest, MissingFolderCannotBeOpened) {
  EXPECT_EQ(OpenFolderAt(RealHost(), dir / "absent\\"), nullptr);
  EXPECT_EQ(OpenFolderAt(RealHost(), dir / "TOOL.EXE"), nullptr);
}

// A folder opened with the identity its parent's listing gave it is opened
// only while it is that folder, and never through a link.
TEST_F(HostTest, FolderIdentities) {
  std::unique_ptr<Folder> top = OpenFolderAt(RealHost(), dir.path());
  ASSERT_NE(top, nullptr);
  FolderId sub, link;
  for (std::size_t i = 0; i < top->Count(); ++i) {
    if (top->Entry(i).name == "sub") sub = top->IdentityOf(i);
    if (top->Entry(i).name == "dirlink.exe") link = top->IdentityOf(i);
  }
  ASSERT_TRUE(sub.known);
  EXPECT_FALSE(link.known);  // a link is no folder of this one
  // An opened folder tells the identity its parent's listing gives it: the
  // expansion takes it so, from the folder's own opening.
  std::unique_ptr<Folder> opened = OpenFolderAt(RealHost(), dir / "sub");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->Identity().known);
  EXPECT_EQ(opened->Identity().device, sub.device);
  EXPECT_EQ(opened->Identity().inode, sub.inode);
  EXPECT_NE(OpenFolderAt(RealHost(), dir / "sub", sub), nullptr);
  EXPECT_NE(OpenFolderAt(RealHost(), dir / "dirlink.exe"), nullptr);
  EXPECT_EQ(OpenFolderAt(RealHost(), dir / "dirlink.exe", sub), nullptr);
  ASSERT_EQ(rename((dir / "sub").c_str(), (dir / "old").c_str()), 0);
  dir.MkDir("sub");
  EXPECT_EQ(OpenFolderAt(RealHost(), dir / "sub", sub), nullptr);
}

FolderId IdentityAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

std::vector<std::string> NamesIn(std::unique_ptr<Folder> folder) {
  std::vector<std::string> names;
  for (std::size_t i = 0; folder != nullptr && i < folder->Count(); ++i) {
    names.emplace_back(folder->Entry(i).name);
  }
  return names;
}

// A folder below others is opened through them: from the folders the host
// keeps open, or else step by step from the top, each step only while it is
// the folder its parent listed; a name is one name, backslashes and all.
TEST_F(HostTest, FoldersBelowOthersAreOpenedThroughThem) {
  using V = std::vector<std::string>;
  dir.Write("a/b/c/DEEP.EXE", "deep");
  ASSERT_EQ(mkdir((dir / "a/x\\y").c_str(), 0755), 0);
  dir.Write("a/x\\y/ODD.EXE", "odd");
  FolderPlace top{nullptr, dir.path(), {}};
  FolderPlace a{&top, "a", IdentityAt(dir / "a")};
  FolderPlace b{&a, "b", IdentityAt(dir / "a/b")};
  FolderPlace c{&b, "c", IdentityAt(dir / "a/b/c")};
  FolderPlace odd{&a, "x\\y", IdentityAt(dir / "a/x\\y")};
  RealHost().ForgetFolders();
  EXPECT_EQ(NamesIn(RealHost().OpenFolder(c, nullptr, nullptr)), V{"DEEP.EXE"});
  EXPECT_EQ(NamesIn(RealHost().OpenFolder(odd, nullptr, nullptr)), V{"ODD.EXE"});

  // b renamed and another b with a c put in its place: the kept b is still
  // the folder listed; opened anew from the top, the new b is not.
  ASSERT_EQ(rename((dir / "a/b").c_str(), (dir / "a/b-old").c_str()), 0);
  dir.Write("a/b/c/OTHER.EXE", "other");
  EXPECT_EQ(NamesIn(RealHost().OpenFolder(c, nullptr, nullptr)), V{"DEEP.EXE"});
  RealHost().ForgetFolders();
  OpenFailure failure = OpenFailure::kNone;
  EXPECT_EQ(RealHost().OpenFolder(c, nullptr, &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::kNotThere);
}

// Every descriptor the process may hold taken, while it lives; the limit
// is lowered to just above the descriptors open so far, and restored.
class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() {
    getrlimit(RLIMIT_NOFILE, &old_);
    int next = dup(0);
    if (next >= 0) close(next);
    struct rlimit tight = old_;
    tight.rlim_cur = static_cast<rlim_t>(next + 4);
    setrlimit(RLIMIT_NOFILE, &tight);
    for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    error_ = errno;
  }
  ~AllDescriptorsTaken() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &old_);
  }
  int error() const { return error_; }

 private:
  struct rlimit old_ = {};
  std::vector<int> taken_;
  int error_ = 0;
};

// Short of descriptors, a folder or a file is not taken for absent: the
// host says what it lacked, for a folder by its path, one below a folder it
// keeps open and a file of an open folder, and for a file by its path.
TEST_F(HostTest, OpensShortOfDescriptorsSaySo) {
  dir.Write("a/b/IN.EXE", "x");
  FolderPlace top{nullptr, dir.path(), {}};
  FolderPlace a{&top, "a", IdentityAt(dir / "a")};
  FolderPlace b{&a, "b", IdentityAt(dir / "a/b")};
  RealHost().ForgetFolders();
  std::unique_ptr<Folder> open_b = RealHost().OpenFolder(b, nullptr, nullptr);  // a kept
  ASSERT_NE(open_b, nullptr);
  ASSERT_EQ(open_b->Count(), 1u);
  {
    AllDescriptorsTaken taken;
    ASSERT_EQ(taken.error(), EMFILE);
    OpenFailure failure = OpenFailure::kNone;
    EXPECT_EQ(RealHost().OpenFolder(FolderPlace{nullptr, dir / "a", {}}, nullptr, &failure),
              nullptr);
    EXPECT_EQ(failure, OpenFailure::kNoHandles);
    failure = OpenFailure::kNone;
    EXPECT_EQ(RealHost().OpenFolder(b, nullptr, &failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::kNoHandles);
    failure = OpenFailure::kNone;
    EXPECT_EQ(open_b->Open(0, &failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::kNoHandles);
    failure = OpenFailure::kNone;
    EXPECT_EQ(RealHost().OpenBinary(dir / "TOOL.EXE", &failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::kNoHandles);
  }
  // With descriptors back, the same opens succeed.
  OpenFailure failure = OpenFailure::kNone;
  EXPECT_NE(open_b->Open(0, &failure), nullptr);
  EXPECT_NE(RealHost().OpenFolder(b, nullptr, nullptr), nullptr);
  EXPECT_EQ(failure, OpenFailure::kNone);
  RealHost().ForgetFolders();
}

TEST_F(HostTest, PackedDatesAreClampedAtBothEnds) {
  dir.Write("d/OLD.EXE", "x", 1979, 12, 31);
  dir.Write("d/FIRST.EXE", "x", 1980, 1, 1);
  dir.Write("d/LAST.EXE", "x", 2107, 12, 31);
  dir.Write("d/LATE.EXE", "x", 2108, 1, 1);
  std::map<std::string, Seen> seen = Listed(dir / "d");
  EXPECT_EQ(seen["OLD.EXE"].info.date, PackDate(1980, 1, 1));
  EXPECT_EQ(seen["FIRST.EXE"].info.date, PackDate(1980, 1, 1));
  EXPECT_EQ(seen["LAST.EXE"].info.date, PackDate(2107, 12, 31));
  EXPECT_EQ(seen["LATE.EXE"].info.date, PackDate(2107, 12, 31));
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

// Temporary folders go where `base` says for the object's lifetime.
class TemporaryBase {
 public:
  explicit TemporaryBase(const char* base) {
    const char* now = std::getenv("TMPDIR");
    had_ = now != nullptr;
    if (had_) old_ = now;
    setenv("TMPDIR", base, 1);
  }
  ~TemporaryBase() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A file time however far from 1970 is held at the nearest end: after 2107
// at 31 December 2107, before 1980 at 1 January 1980, also where localtime
// cannot give the year (past about 2^55 seconds) or gives one that leaves no
// room for 1900 more. tmpfs keeps any 64-bit time; on another file system
// the time it kept is the one judged. Two files a moment, for the slow and
// the quick way to a date, in UTC and far east of it.
TEST_F(HostTest, FarDatesAreHeldAtTheEnds) {
  struct stat shm;
  std::optional<TemporaryBase> base;
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
    base.emplace("/dev/shm");
  }
  TempDir far;
  const int64_t moments[] = {
      int64_t{1} << 40,    int64_t{1} << 55,    int64_t{1} << 62, INT64_MAX,
      67768003120048560,  // the year 2147484500: tm_year fits, tm_year + 1900 does not
      -(int64_t{1} << 40), -(int64_t{1} << 62), INT64_MIN,
  };
  constexpr int64_t kEndOf2107 = 4354819200;  // 1 January 2108 00:00 UTC
  constexpr int64_t kStartOf1980 = 315532800;
  for (const char* tz : {"UTC", "QLN-14"}) {
    TimeZone zone(tz);
    for (std::size_t i = 0; i < std::size(moments); ++i) {
      for (const char* copy : {"A", "B"}) {
        std::string name = "F" + std::to_string(i) + copy;
        far.Write("d/" + name, "x");
        struct timespec times[2] = {{0, 0}, {static_cast<time_t>(moments[i]), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (far / ("d/" + name)).c_str(), times, 0), 0);
      }
    }
    std::map<std::string, Seen> seen = Listed(far / "d");
    for (std::size_t i = 0; i < std::size(moments); ++i) {
      for (const char* copy : {"A", "B"}) {
        std::string name = "F" + std::to_string(i) + copy;
        struct stat st;
        ASSERT_EQ(stat((far / ("d/" + name)).c_str(), &st), 0);
        int64_t kept = st.st_mtime;
        if (kept >= kStartOf1980 + 86400 && kept < kEndOf2107 - 86400) continue;  // clamped here
        EXPECT_EQ(seen[name].info.date,
                  kept < kStartOf1980 ? PackDate(1980, 1, 1) : PackDate(2107, 12, 31))
            << tz << " " << moments[i] << " kept as " << kept;
      }
    }
  }
}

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
  {
    TimeZone east("QLN-14");
    EXPECT_EQ(Listed(dir.path())["LATE.EXE"].info.date, PackDate(1994, 9, 6));
  }
  TimeZone west("QLN+12");  // a zone of the same name: the dates follow it all the same
  EXPECT_EQ(Listed(dir.path())["LATE.EXE"].info.date, PackDate(1994, 9, 5));
}

// The dates of files at random moments, also around midnight and the
// changes to and from summer time, are the local dates localtime gives.
TEST_F(HostTest, DatesAcrossSummerTimeAreLocal) {
  // Summer time from the third Sunday of October to the third of February,
  // both changes at midnight, as some zones have had them.
  TimeZone zone("QLN+3QLS,M10.3.0/0,M2.3.0/0");
  std::mt19937_64 random(17);
  std::vector<time_t> moments;
  for (int i = 0; i < 300; ++i) {
    moments.push_back(static_cast<time_t>(315532800 + random() % 4102444800ull));  // 1980-2100
  }
  for (int day = 0; day < 40; ++day) {  // several files a day, the most common case
    time_t start = static_cast<time_t>(315532800 + (random() % 47000) * 86400);
    for (int k = 0; k < 6; ++k) moments.push_back(start + static_cast<time_t>(random() % 86400));
  }
  // The hours around the changes of 2021: 17 October 00:00 local (03:00
  // UTC) and 21 February 00:00 local summer time (02:00 UTC).
  for (time_t change : {time_t{1634439600}, time_t{1613872800}}) {
    for (int k = -6; k <= 6; ++k) moments.push_back(change + k * 900);
  }
  for (std::size_t i = 0; i < moments.size(); ++i) {
    std::string path = dir / ("d/F" + std::to_string(i));
    dir.Write("d/F" + std::to_string(i), "x");
    struct timespec times[2] = {{moments[i], 0}, {moments[i], 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  std::map<std::string, Seen> seen = Listed(dir / "d");
  for (std::size_t i = 0; i < moments.size(); ++i) {
    struct tm local;
    localtime_r(&moments[i], &local);
    EXPECT_EQ(seen["F" + std::to_string(i)].info.date,
              PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday))
        << moments[i];
  }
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
    EXPECT_FALSE(Listed(dir.path())["sock.exe"].opened);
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
    AtomicFile report(RealHost(), "OLD.RPT");
    ASSERT_TRUE(report.Created());
    std::fputs("new\n", report.Stream());
    EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  }  // abandoned: the previous report stays, no temporary file is left
  EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  AtomicFile report(RealHost(), "OLD.RPT");
  std::fputs("new\n", report.Stream());
  EXPECT_TRUE(report.Commit());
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

// Room reserved for a file and not written is given back when the file is
// finished: the file has the size and the blocks of what was written, far
// below the room asked for; a reserve larger than the disk changes nothing.
TEST_F(HostTest, RoomReservedAndNotWrittenIsGivenBack) {
  CurrentDir here(dir.path());
  dir.Write("OLD.RPT", std::string(100000, 'o'));
  const std::string text(10000, 'n');
  for (int64_t reserve : {int64_t{64} << 20, int64_t{1} << 60}) {
    AtomicFile report(RealHost(), "OLD.RPT");
    ASSERT_TRUE(report.Created());
    report.Reserve(reserve);
    std::fputs(text.c_str(), report.Stream());
    ASSERT_TRUE(report.Commit());
    EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), text);
    struct stat st;
    ASSERT_EQ(stat((dir / "OLD.RPT").c_str(), &st), 0);
    EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{1} << 20) << reserve;
  }
}

// A file that must not replace another (a snapshot without --force) is
// committed only while its name is free, also when the name is taken while
// it is written.
TEST_F(HostTest, CommitNewNeverReplaces) {
  CurrentDir here(dir.path());
  EXPECT_FALSE(RealHost().Exists("NEW.QLN"));
  auto file = std::make_unique<AtomicFile>(RealHost(), "NEW.QLN", AtomicFile::Existing::kKeep);
  ASSERT_TRUE(file->Created());
  std::fputs("snapshot\n", file->Stream());
  dir.Write("NEW.QLN", "taken meanwhile\n");
  EXPECT_TRUE(RealHost().Exists("NEW.QLN"));
  EXPECT_FALSE(file->Commit());
  file.reset();
  EXPECT_EQ(ReadFileBytes(dir / "NEW.QLN"), "taken meanwhile\n");
  for (const std::string& name : ListFolder(dir.path())) {
    EXPECT_EQ(name.find("NEW.QLN."), std::string::npos) << name;
  }
  unlink((dir / "NEW.QLN").c_str());
  file = std::make_unique<AtomicFile>(RealHost(), "NEW.QLN", AtomicFile::Existing::kKeep);
  std::fputs("snapshot\n", file->Stream());
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(ReadFileBytes(dir / "NEW.QLN"), "snapshot\n");
}

TEST_F(HostTest, FullDiskLeavesThePreviousReport) {
  CurrentDir here(dir.path());
  dir.Write("OLD.RPT", "previous\n");
  ScriptedHost host;
  host.report_capacity = 10;
  auto report = std::make_unique<AtomicFile>(host, "OLD.RPT");
  ASSERT_TRUE(report->Created());
  std::fputs("more than ten bytes of report\n", report->Stream());
  EXPECT_FALSE(report->Commit());
  report.reset();
  EXPECT_EQ(ReadFileBytes(dir / "OLD.RPT"), "previous\n");
  for (const std::string& name : ListFolder(dir.path())) {
    EXPECT_EQ(name.find("OLD.RPT."), std::string::npos) << name;
  }
}

// The listing cache over the real host keeps what subtree expansion read of
// a folder for the survey's opening of it; a folder that changed since must
// be read again. Only folders that last changed a few seconds before they
// are read may be kept, so the folders here are made first and left to
// settle.
std::vector<std::string> Names(std::unique_ptr<Folder> folder) {
  std::vector<std::string> names;
  if (folder == nullptr) return names;
  for (std::size_t i = 0; i < folder->Count(); ++i) names.emplace_back(folder->Entry(i).name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderListingTest, EveryChangeOfAKeptFolderIsSeen) {
  using V = std::vector<std::string>;
  TempDir root;
  root.Write("a/ONE.EXE", "one");
  root.Write("b/OLD.EXE", "old");
  root.Write("c1/sub/C1.EXE", "first");
  root.Write("c2/sub/C2.EXE", "second");
  root.Write("d/SAME.EXE", "same");
  root.Write("e/sub/INNER.EXE", "inner");
  sleep(4);
  ListingCache cache(RealHost());
  auto expand = [&](const std::string& path) {
    return Names(cache.OpenToExpand({nullptr, path, {}}));
  };
  auto survey = [&](const std::string& path) {
    return Names(cache.OpenToSurvey({nullptr, path, {}}));
  };

  // Kept, then changed before the survey: read again.
  EXPECT_EQ(expand(root / "a\\"), V{"ONE.EXE"});
  root.Write("a/NEW.DLL", "new");
  EXPECT_EQ(survey(root / "a\\"), (V{"NEW.DLL", "ONE.EXE"}));
  EXPECT_EQ(expand(root / "b\\"), V{"OLD.EXE"});
  ASSERT_EQ(unlink((root / "b/OLD.EXE").c_str()), 0);
  EXPECT_EQ(survey(root / "b\\"), V{});

  // The same relative path seen from two current folders is two folders,
  // and a file of it is opened through its folder.
  {
    CurrentDir here(root / "c1");
    EXPECT_EQ(expand("sub\\"), V{"C1.EXE"});
  }
  for (const char* top : {"c2", "c1"}) {
    CurrentDir here(root / top);
    std::unique_ptr<Folder> folder = cache.OpenToSurvey({nullptr, "sub\\", {}});
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->Count(), 1u);
    EXPECT_EQ(folder->Entry(0).name, top == std::string("c1") ? "C1.EXE" : "C2.EXE");
    std::unique_ptr<BinaryFile> file = folder->Open(0);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::string(buffer, file->ReadAt(0, buffer, sizeof buffer)),
              top == std::string("c1") ? "first" : "second");
  }

  // An unchanged folder gives what a fresh read gives, the kept listing
  // taken once.
  EXPECT_EQ(expand(root / "d\\"), V{"SAME.EXE"});
  EXPECT_EQ(survey(root / "d\\"), V{"SAME.EXE"});
  EXPECT_EQ(survey(root / "d\\"), V{"SAME.EXE"});

  // A folder found below another is kept by its identity: a folder put in
  // its place is not the folder listed, and gives nothing.
  FolderPlace top{nullptr, root / "e\\", {}};
  std::unique_ptr<Folder> e = OpenFolderAt(RealHost(), top.name);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Count(), 1u);
  FolderPlace sub{&top, "sub", e->IdentityOf(0)};
  ASSERT_TRUE(sub.id.known);
  EXPECT_EQ(Names(cache.OpenToExpand(sub)), V{"INNER.EXE"});
  ASSERT_EQ(rename((root / "e/sub").c_str(), (root / "e/old").c_str()), 0);
  root.MkDir("e/sub");
  EXPECT_EQ(Names(cache.OpenToSurvey(sub)), V{});  // no longer the folder listed
  EXPECT_EQ(Names(cache.OpenToSurvey({&top, "old", sub.id})), V{"INNER.EXE"});
}

}  // namespace
