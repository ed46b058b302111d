// Hostile surroundings: special files, links that loop, trees too deep or too
// long for the host, files that change while they are read, odd names, a
// folder that cannot be written, a full disk, and damaged configuration and
// reference files. Every run must end on its own, with the right status and
// messages, and write nothing but its report.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "host/atomic_file.h"
#include "host/process.h"
#include "quillan.h"

namespace {

const char kTag[] = "FAULT";
const char kReport[] = "FAULT.RPT";

// ---- Watching a tree for writes ----

std::string Stamp(const struct timespec& t) {
  return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// What a run could change about one entry. Directories only by their
// presence: listing them touches their access time, and the report changes
// the current folder. Regular files by size, modification and access time
// (a survey must leave access times alone).
std::string Describe(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "dir";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "file " + std::to_string(st.st_size) + " m" + Stamp(st.st_mtim) + " a" + Stamp(st.st_atim);
}

// Every entry below `root` (not deeper than `max_depth` levels, and not
// beyond the host's path limit) with its description.
std::map<std::string, std::string> Snapshot(const std::string& root, int max_depth = 6) {
  std::map<std::string, std::string> entries;
  std::vector<std::pair<std::string, int>> pending = {{"", 0}};
  while (!pending.empty()) {
    auto [relative, depth] = pending.back();
    pending.pop_back();
    std::string folder = relative.empty() ? root : root + "/" + relative;
    for (const std::string& name : ListFolder(folder)) {
      std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat st;
      if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
      entries[path] = Describe(st);
      if (S_ISDIR(st.st_mode) && depth < max_depth && root.size() + path.size() < 2000) {
        pending.push_back({path, depth + 1});
      }
    }
  }
  return entries;
}

// Everything in `before` is unchanged in `after`, and `after` holds nothing
// new but `report` (relative to the snapshot's root).
void ExpectOnlyReportWritten(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after,
                             const std::string& report) {
  for (const auto& [path, description] : before) {
    if (path == report) continue;
    auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << path << " is gone";
    } else {
      EXPECT_EQ(found->second, description) << path << " was changed";
    }
  }
  for (const auto& [path, description] : after) {
    if (path != report && before.count(path) == 0) ADD_FAILURE() << path << " was written";
  }
}

// ---- Trees of any depth ----

// Removes a tree of any depth with steps relative to an open folder, so no
// path ever grows beyond the host's limit.
void RemoveDeepTree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;  // the way down from `path`
  for (;;) {
    std::string subfolder;
    int listing = dup(fd);
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) break;
    while (struct dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        if (subfolder.empty()) subfolder = d->d_name;
      } else {
        unlinkat(fd, d->d_name, 0);
      }
    }
    closedir(dir);
    if (!subfolder.empty()) {
      int child = openat(fd, subfolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) break;
      close(fd);
      fd = child;
      names.push_back(subfolder);
      continue;
    }
    if (names.empty()) break;
    int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (parent < 0) return;
    fd = parent;
    unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
  }
  close(fd);
  rmdir(path.c_str());
}

// Creates `levels` nested folders named `name` below `top`, one relative step
// at a time, and calls `at_level(fd, level)` in each (level 1 is the first).
template <typename AtLevel>
void MakeChain(const std::string& top, const std::string& name, int levels, AtLevel at_level) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= levels; ++level) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << "level " << level;
    int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(child, 0);
    fd = child;
    at_level(fd, level);
  }
  close(fd);
}

// Removes a deep tree when the test ends, however it ends.
class DeepTree {
 public:
  explicit DeepTree(std::string path) : path_(std::move(path)) { mkdir(path_.c_str(), 0755); }
  ~DeepTree() { RemoveDeepTree(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteAt(int folder_fd, const char* name, const std::string& bytes) {
  int fd = openat(folder_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// ---- Private mounts (as root) ----

// Gives this test process a mount namespace of its own, so a mount made here
// is seen by the runs it starts and vanishes with the process. False where
// the host does not allow it.
bool PrivateMounts() {
  static const bool allowed = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                              mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return allowed;
}

class Mounted {
 public:
  explicit Mounted(std::string path) : path_(std::move(path)) {}
  ~Mounted() { umount2(path_.c_str(), MNT_DETACH); }

 private:
  std::string path_;
};

// ---- The fixture ----

// The path as the host sees it.
std::string HostPathOf(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

std::string Program(const std::string& version) {
  return std::string("MZ\0\0 program text ", 19) + "VeRsIoN=" + version + " end";
}

// The report lines that begin with `name` and a blank.
std::vector<std::string> EntryLines(const std::string& report, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(report)) {
    if (line.compare(0, name.size() + 1, name + " ") == 0) found.push_back(line);
  }
  return found;
}

// A root folder holding `work` (the current folder, with the configuration
// and the report) and `srv` (the surveyed files).
class FaultTest : public StateTest {
 protected:
  std::string Work() const { return root_ / "work"; }
  std::string Srv() const { return root_ / "srv"; }

  void SetUp() override {
    StateTest::SetUp();
    root_.MkDir("work");
    root_.MkDir("srv");
  }

  // A configuration that surveys `directories` for `endings`; `more` is
  // appended as it is.
  void WriteIni(const std::string& directories, const std::string& endings,
                const std::string& more = "") {
    root_.Write("work/QUILLAN.INI",
                "[DIRECTORIES]\n" + directories + "\n[EXTENSIONS]\n" + endings + "\n" + more);
  }

  RunResult Run(int timeout_seconds = 60) {
    return RunQuillanBinary(Work(), {kTag}, timeout_seconds);
  }

  // The run through the library in `folder` (default: the work folder),
  // with `host` in place of the real host, on one thread unless `jobs` says
  // otherwise (the hooks of the host are then called from the workers).
  RunResult RunWith(Host& host, const std::string& folder = "", int jobs = 1) {
    CurrentDir here(folder.empty() ? Work() : folder);
    alarm(60);  // a blocked open would otherwise hang the test
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string tag = kTag;
    std::string program = "quillan";
    std::string option = "--jobs";
    std::string count = std::to_string(jobs);
    char* argv[] = {program.data(), option.data(), count.data(), tag.data(), nullptr};
    RunResult result;
    SetUpProcess();
    result.status = RunQuillanOn(host, 4, argv);
    std::fflush(nullptr);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    alarm(0);
    return result;
  }

  std::map<std::string, std::string> Snap() const { return Snapshot(root_.path()); }
  void ExpectOnlyReport(const std::map<std::string, std::string>& before) const {
    ExpectOnlyReportWritten(before, Snap(), std::string("work/") + kReport);
  }
  std::string Report() const { return ReadFileBytes(Work() + "/" + kReport); }

  // `files` files in srv, each with a reference entry of another size and
  // version, so each is echoed on standard output (about 70 bytes a file).
  void WriteDeviatingTree(int files) {
    std::string references = "heading\nheading\n";
    for (int i = 0; i < files; ++i) {
      std::string name = "F" + std::to_string(10000 + i) + ".EXE";
      root_.Write("srv/" + name, Program("1.00") + " pppppppppppp");
      references += name + " 1 5, 9,94 9.99 BASE\n";
    }
    root_.Write("work/BASE.QLN", references);
    WriteIni(Srv(), ".EXE", "[PRODUCTS]\nBASE\n");
  }

  // The names in the current folder beside the configuration and the
  // product file: the report and nothing else, above all no temporary file.
  std::vector<std::string> WorkNames() const {
    std::vector<std::string> names;
    for (const std::string& name : ListFolder(Work())) {
      if (name != "QUILLAN.INI" && name != "BASE.QLN") names.push_back(name);
    }
    return names;
  }

  TempDir root_;
};

// ---- Standard streams, pipes and interruptions ----

TEST_F(FaultTest, ClosedStandardStreamsNeverReachTheReport) {
  WriteDeviatingTree(300);
  RunResult normal = Run();
  ASSERT_EQ(normal.status, 0);
  const std::string report = Report();
  using Stream = RunOptions::Stream;
  const std::pair<const char*, RunOptions> cases[] = {
      {"standard output closed", {.out = Stream::kClosed}},
      {"output and error closed", {.out = Stream::kClosed, .err = Stream::kClosed}},
      {"all three closed", {.out = Stream::kClosed, .err = Stream::kClosed, .close_in = true}},
  };
  for (const auto& [what, options] : cases) {
    ASSERT_EQ(unlink((Work() + "/" + kReport).c_str()), 0);
    RunResult run = RunQuillanBinaryWith(Work(), {kTag}, options, 60);
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(Report(), report) << what;
    EXPECT_EQ(WorkNames(), std::vector<std::string>{kReport}) << what;
  }
}

// The console can go away (a pager quit early) or fill up: the report is
// still finished and committed, and the status says the console lost text.
TEST_F(FaultTest, ConsoleThatCannotBeWritten) {
  WriteDeviatingTree(300);
  RunResult normal = Run();
  ASSERT_EQ(normal.status, 0);
  const std::string report = Report();
  using Stream = RunOptions::Stream;
  for (Stream out : {Stream::kBrokenPipe, Stream::kFull}) {
    root_.Write(std::string("work/") + kReport, "previous report\n");
    RunResult run = RunQuillanBinaryWith(Work(), {kTag}, {.out = out}, 60);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, normal.err + "Could not write standard output\n");
    EXPECT_EQ(Report(), report);
    EXPECT_EQ(WorkNames(), std::vector<std::string>{kReport});
  }
}

// Waits until the folder holds a temporary report; false after 60 s.
bool TemporaryReportAppears(const std::string& folder) {
  for (int i = 0; i < 6000; ++i) {
    for (const std::string& name : ListFolder(folder)) {
      if (name.rfind(std::string(".") + kReport + ".quillan-", 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The run is held up while it writes the report: its console echoes fill a
// pipe nobody reads. An interruption then removes the temporary report,
// leaves the earlier one, and ends the run by that very signal.
TEST_F(FaultTest, InterruptionRemovesTheTemporaryReport) {
  WriteDeviatingTree(2000);  // about 140 KB of echoes, more than a pipe holds
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    root_.Write(std::string("work/") + kReport, "previous report\n");
    BackgroundRun run(Work(), {kTag});
    ASSERT_TRUE(TemporaryReportAppears(Work())) << strsignal(signal_number);
    run.Signal(signal_number);
    std::string err;
    EXPECT_EQ(run.Wait(err), 128 + signal_number) << strsignal(signal_number);
    EXPECT_EQ(Report(), "previous report\n") << strsignal(signal_number);
    EXPECT_EQ(WorkNames(), std::vector<std::string>{kReport}) << strsignal(signal_number);
  }
}

// Makes the files of `targets` in a process of its own, leaves them all
// unfinished but the last (finished, waiting for its commit), and waits.
// The process ends by a signal, or with status 90 when a file cannot be
// made.
pid_t HoldArmedFiles(const std::string& folder, const std::vector<std::string>& targets) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    char byte = 0;
    bool made = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return made ? pid : -1;
  }
  close(ready[0]);
  struct rlimit no_core = {0, 0};  // SIGQUIT would leave a core file
  setrlimit(RLIMIT_CORE, &no_core);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signal_number, SIG_DFL);
  if (chdir(folder.c_str()) != 0) _exit(90);
  SetUpProcess();
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (const std::string& target : targets) {
    files.push_back(std::make_unique<AtomicFile>(RealHost(), target));
    if (!files.back()->Created()) _exit(90);
    std::fputs("partial\n", files.back()->Stream());
  }
  if (!files.back()->Finish()) _exit(90);
  if (write(ready[1], "r", 1) != 1) _exit(90);
  for (;;) pause();
}

// A run may hold several files at once, in other folders too (its report
// and other outputs): an interruption removes every temporary file, leaves
// every earlier file as it was, and ends the process by that very signal.
TEST_F(FaultTest, InterruptionRemovesEveryArmedFile) {
  root_.MkDir("out");
  const std::vector<std::string> targets = {kReport, "../out/FAULT.JSON", "../out/NEW.JSON",
                                            root_ / "out/FAULT.HTML"};
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    root_.Write(std::string("work/") + kReport, "previous report\n");
    root_.Write("out/FAULT.JSON", "previous json\n");
    root_.Write("out/FAULT.HTML", "previous html\n");
    pid_t pid = HoldArmedFiles(Work(), targets);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ListFolder(Work()).size(), 2u);         // the report and its temporary file
    EXPECT_EQ(ListFolder(root_ / "out").size(), 5u);  // two earlier files, three temporary
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(ListFolder(Work()), std::vector<std::string>{kReport});
    EXPECT_EQ(ListFolder(root_ / "out"), (std::vector<std::string>{"FAULT.HTML", "FAULT.JSON"}));
    EXPECT_EQ(Report(), "previous report\n");
    EXPECT_EQ(ReadFileBytes(root_ / "out/FAULT.JSON"), "previous json\n");
    EXPECT_EQ(ReadFileBytes(root_ / "out/FAULT.HTML"), "previous html\n");
  }
}

// ---- Special files and links ----

TEST_F(FaultTest, SpecialFilesAndLinksInASurveyedFolder) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  ASSERT_EQ(mkfifo((Srv() + "/PIPE.EXE").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = Srv() + "/SOCK.EXE";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("NOWHERE.EXE", (Srv() + "/GONE.EXE").c_str()), 0);
  ASSERT_EQ(symlink("LOOP.EXE", (Srv() + "/LOOP.EXE").c_str()), 0);
  ASSERT_EQ(symlink("TOOL.EXE", (Srv() + "/LINK.EXE").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (Srv() + "/ZERO.EXE").c_str()), 0);
  WriteIni(Srv(), ".EXE");
  auto before = Snap();

  RunResult run = Run(20);
  close(sock);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Banner() + "\n");
  EXPECT_EQ(run.err, ".");
  std::string report = Report();
  EXPECT_EQ(EntryLines(report, "TOOL.EXE").size(), 1u);
  EXPECT_EQ(EntryLines(report, "LINK.EXE").size(), 1u);  // a link to a file is followed
  for (const char* left_out : {"PIPE.EXE", "SOCK.EXE", "GONE.EXE", "LOOP.EXE", "ZERO.EXE"}) {
    EXPECT_EQ(report.find(left_out), std::string::npos) << left_out;
  }
  ExpectOnlyReport(before);
}

TEST_F(FaultTest, SpecialConfigurationAndProductFiles) {
  // A configuration that is no file is a missing one, and nothing blocks.
  for (std::string kind : {"fifo", "folder", "device"}) {
    TempDir dir;
    std::string ini = dir / "QUILLAN.INI";
    int made = kind == "fifo"     ? mkfifo(ini.c_str(), 0644)
               : kind == "folder" ? mkdir(ini.c_str(), 0755)
                                  : symlink("/dev/zero", ini.c_str());
    ASSERT_EQ(made, 0) << kind;
    RunResult run = RunQuillanBinary(dir.path(), {kTag}, 20);
    EXPECT_EQ(run.status, 2) << kind;
    EXPECT_EQ(run.err, "INI-File not found\nSyntax: QUILLAN ServerName\n") << kind;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"QUILLAN.INI"}) << kind;
  }

  // Product files that are no files are not found, as the design says, and
  // the run goes on without them; beside a path list they are named for
  // what they are.
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  ASSERT_EQ(mkfifo((Work() + "/PIPE.QLN").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (Work() + "/ZERO.QLN").c_str()), 0);
  ASSERT_EQ(mkdir((Work() + "/DIR.QLN").c_str(), 0755), 0);
  WriteIni(Srv(), ".EXE", "[PRODUCTS]\nPIPE\nZERO\nDIR\nGONE\n");
  auto before = Snap();
  RunResult run = Run(20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "PIPE.QLN not found\nZERO.QLN not found\nDIR.QLN not found\nGONE.QLN not found\n.");
  ExpectOnlyReport(before);

  root_.Write("work/PATHS.QLN", "# quillan reference list 3\n");
  WriteIni(Srv(), ".EXE", "[PRODUCTS]\nPIPE\nZERO\nPATHS\nDIR\nGONE\n");
  run = Run(20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "Could not read PIPE.QLN: it is a FIFO\n"
            "Could not read ZERO.QLN: it is a link to no regular file\n"
            "Could not read DIR.QLN: it is a folder\n"
            "GONE.QLN not found\n.");
}

// A device's error part way through QUILLAN.INI or a list is never taken
// for its end: the run names the file and ends with status 7 before
// anything is judged or written, on one job and on several.
TEST_F(FaultTest, ReadErrorOfAnInputEndsTheRun) {
  std::string paths = "# quillan reference list 2\n";
  for (int i = 0; i < 2000; ++i) {
    std::string name = "F" + std::to_string(10000 + i) + ".EXE";
    root_.Write("srv/" + name, Program("1.00"));
    paths += "dir=" + Srv() + " file=" + name + " size=" + std::to_string(Program("1.00").size()) +
             " mtime=2020-01-01T00:00:00Z version=1.00 product=BASE\n";
  }
  ASSERT_GT(paths.size(), 100000u);
  root_.Write("work/PATHS.QLN", paths);
  root_.Write("work/DESIGN.QLN",
              "heading\nheading\nF10000.EXE 1 5, 9,94 9.99 BASE\n"
              "F10001.EXE 1 5, 9,94 9.99 BASE\n");
  WriteIni(Srv(), ".EXE", "[PRODUCTS]\nDESIGN\nPATHS\n");
  const int64_t ini_size = static_cast<int64_t>(ReadFileBytes(Work() + "/QUILLAN.INI").size());
  struct Case {
    const char* file;
    int64_t fails_at;
  };
  const Case cases[] = {
      {"QUILLAN.INI", ini_size - 3},
      {"DESIGN.QLN", 40},  // within the second entry
      {"PATHS.QLN", 65536 + 10},
      {"PATHS.QLN", 70000},
  };
  for (int jobs : {1, 8}) {
    for (const Case& c : cases) {
      root_.Write(std::string("work/") + kReport, "previous report\n");
      ScriptedHost host;
      host.read_failures[c.file] = c.fails_at;
      RunResult run = RunWith(host, "", jobs);
      const std::string what = std::string(c.file) + " at " + std::to_string(c.fails_at) +
                               ", jobs " + std::to_string(jobs);
      EXPECT_EQ(run.status, 7) << what;
      EXPECT_NE(run.err.find(std::string("Could not read ") + c.file + ": Input/output error\n"),
                std::string::npos)
          << what << ": " << run.err;
      EXPECT_EQ(run.err.find("line "), std::string::npos) << what << ": " << run.err;
      EXPECT_EQ(Report(), "previous report\n") << what;
    }
  }
  // The whole lists, for comparison: every file is ok.
  ScriptedHost host;
  EXPECT_EQ(RunWith(host).status, 0);
}

TEST_F(FaultTest, LinkLoopsInsideASubtree) {
  root_.Write("srv/a/b/DEEP.EXE", Program("2.00"));
  ASSERT_EQ(symlink("../..", (Srv() + "/a/b/up").c_str()), 0);
  ASSERT_EQ(symlink(".", (Srv() + "/a/self").c_str()), 0);
  ASSERT_EQ(symlink("ring2", (Srv() + "/a/ring1").c_str()), 0);
  ASSERT_EQ(symlink("ring1", (Srv() + "/a/ring2").c_str()), 0);
  WriteIni(Srv() + " /S", ".*");
  auto before = Snap();

  RunResult run = Run(20);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "...");  // srv\, srv\a\, srv\a\b\ once each
  std::vector<std::string> deep = EntryLines(Report(), "DEEP.EXE");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_NE(deep[0].find(" 2.00 "), std::string::npos);
  ExpectOnlyReport(before);
}

// ---- Depth and length beyond the host's limits ----

// Every folder of a subtree is surveyed however deep it lies: each is opened
// through its parent, never by its whole path.
TEST_F(FaultTest, TreeFiveThousandLevelsDeep) {
  const int kDepth = 5000;
  DeepTree tree(Srv() + "/deep");
  const std::string& top = tree.path();
  MakeChain(top, "d", kDepth, [&](int fd, int level) {
    if (level == 1) WriteAt(fd, "TOP.EXE", Program("1.00"));
    if (level == 1000) WriteAt(fd, "MID.EXE", Program("2.00"));
    if (level == kDepth) WriteAt(fd, "BOTTOM.EXE", Program("3.00"));
  });
  WriteIni(top + " /S", ".EXE");
  auto before = Snap();

  RunResult run = Run(300);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, std::string(kDepth + 1, '.'));
  std::string report = Report();
  for (const char* name : {"TOP.EXE", "MID.EXE", "BOTTOM.EXE"}) {
    EXPECT_EQ(EntryLines(report, name).size(), 1u) << name;
  }
  ExpectOnlyReport(before);
}

// The design's limits issue: depth hides no file, neither from the audit
// nor from a snapshot, with one job or many.
struct DeepCase {
  const char* what;
  std::string name;  // of every folder of the chain
  int levels;
  std::vector<int> levels_with_a_file;
};

TEST_F(FaultTest, DepthHidesNoFile) {
  const DeepCase cases[] = {
      {"17 levels of 250-character names", std::string(250, 'n'), 17, {17}},
      {"10,000 levels", "d", 10000, {1, 2, 500, 1000, 2047, 2048, 4097, 7000, 9999, 10000}},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    DeepTree tree(Srv() + "/deep");
    const std::string& top = tree.path();
    std::vector<std::string> names;
    MakeChain(top, c.name, c.levels, [&](int fd, int level) {
      for (int with_file : c.levels_with_a_file) {
        if (with_file != level) continue;
        std::string name =
            level == c.levels && c.levels == 17 ? "EVIL.EXE" : "L" + std::to_string(level) + ".EXE";
        WriteAt(fd, name.c_str(), Program("6.66"));
        names.push_back(name);
      }
    });
    ASSERT_GT(top.size() + c.levels * (c.name.size() + 1), static_cast<std::size_t>(PATH_MAX));
    WriteIni(top + " /S", ".EXE");

    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      RunResult run = RunQuillanBinary(Work(), {"--jobs", jobs, kTag}, 300);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, std::string(c.levels + 1, '.'));
      std::string report = Report();
      for (const std::string& name : names) EXPECT_EQ(EntryLines(report, name).size(), 1u) << name;

      RunResult snapshot =
          RunQuillanBinary(Work(), {"--jobs", jobs, "--snapshot", "DEEP", "--force"}, 300);
      EXPECT_EQ(snapshot.status, 0);
      std::string list = ReadFileBytes(Work() + "/DEEP.QLN");
      for (const std::string& name : names) {
        EXPECT_NE(list.find("/" + name + " size="), std::string::npos) << name;
      }
      // Every file, and every folder: the line's own and each level below it.
      const std::size_t entries = names.size() + 1 + static_cast<std::size_t>(c.levels);
      EXPECT_NE(snapshot.out.find("DEEP.QLN: " + std::to_string(entries) + " entr"),
                std::string::npos)
          << snapshot.out;
    }
  }
}

TEST_F(FaultTest, PathLongerThanTheHostLimit) {
  const std::string kName(200, 'n');
  const int kLevels = 30;  // about 6,000 characters
  DeepTree tree(Srv() + "/long");
  const std::string& top = tree.path();
  MakeChain(top, kName, kLevels, [&](int fd, int level) {
    if (level == 5) WriteAt(fd, "NEAR.EXE", Program("1.00"));
    if (level == kLevels) WriteAt(fd, "FAR.EXE", Program("2.00"));
  });
  ASSERT_GT(top.size() + kLevels * (kName.size() + 1), static_cast<std::size_t>(PATH_MAX));
  WriteIni(top + " /S", ".EXE");
  auto before = Snap();

  RunResult run = Run(60);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, std::string(kLevels + 1, '.'));
  std::string report = Report();
  EXPECT_EQ(EntryLines(report, "NEAR.EXE").size(), 1u);
  EXPECT_EQ(EntryLines(report, "FAR.EXE").size(), 1u);
  ExpectOnlyReport(before);
}

// ---- Files that change between the listing and the reading ----

// A folder found by subtree expansion is searched only while it is the very
// folder expansion found: swapped for a link (or another folder) after its
// parent was listed, it is left out like a folder that vanished. Folders
// written in the configuration are followed through links as before.
TEST_F(FaultTest, FolderSwappedAfterSubtreeExpansionIsLeftOut) {
  struct Swap {
    const char* what;
    bool when_again;  // swapped before its listing for expansion, else before the survey's
    std::function<void(const std::string& zsub, const std::string& secret)> make;
  };
  const Swap swaps[] = {
      {"for a link, before the survey", false,
       [](const std::string& zsub, const std::string& secret) {
         ASSERT_EQ(rename(zsub.c_str(), (zsub + "-old").c_str()), 0);
         ASSERT_EQ(symlink(secret.c_str(), zsub.c_str()), 0);
       }},
      {"for a link, before its own listing", true,
       [](const std::string& zsub, const std::string& secret) {
         ASSERT_EQ(rename(zsub.c_str(), (zsub + "-old").c_str()), 0);
         ASSERT_EQ(symlink(secret.c_str(), zsub.c_str()), 0);
       }},
      {"for another folder", false,
       [](const std::string& zsub, const std::string&) {
         ASSERT_EQ(rename(zsub.c_str(), (zsub + "-old").c_str()), 0);
         ASSERT_EQ(mkdir(zsub.c_str(), 0755), 0);
         int fd = open((zsub + "/NEW.EXE").c_str(), O_WRONLY | O_CREAT, 0644);
         close(fd);
       }},
  };
  for (const Swap& swap : swaps) {
    TempDir root;
    root.Write("srv/T/KEEP.EXE", Program("1.00"));
    root.Write("srv/T/zsub/OLD.EXE", Program("1.00"));
    root.Write("srv/T/zzz/LAST.EXE", Program("1.00"));
    root.Write("secret/SECRET.EXE", Program("6.66"));
    root.Write("secret/inner/INNER.EXE", Program("6.66"));
    root.Write("linked/LINKED.EXE", Program("2.00"));
    ASSERT_EQ(symlink((root / "linked").c_str(), (root / "srv/link").c_str()), 0);
    root.Write("work/QUILLAN.INI", "[DIRECTORIES]\n" + root / "srv/T /S\n" + root / "srv/link\n" +
                                       "[EXTENSIONS]\n.EXE\n");
    const std::string zsub = root / "srv/T/zsub";
    bool swapped = false;
    int zsub_opened = 0;  // subtree expansion opens it first, the survey second
    ScriptedHost host;
    host.before_folder = [&](const std::string& path) {
      if (swapped || path.find("zsub\\") == std::string::npos) return;
      bool expanding = zsub_opened++ == 0;
      if (expanding != swap.when_again) return;
      swapped = true;
      swap.make(zsub, root / "secret");
    };
    RunResult run = RunWith(host, root / "work");

    EXPECT_TRUE(swapped) << swap.what;
    EXPECT_EQ(run.status, 0) << swap.what;
    std::string report = ReadFileBytes(root / "work/FAULT.RPT");
    for (const char* name : {"KEEP.EXE", "LAST.EXE", "LINKED.EXE"}) {
      EXPECT_EQ(EntryLines(report, name).size(), 1u) << swap.what << ": " << name;
    }
    for (const char* name : {"SECRET.EXE", "INNER.EXE", "NEW.EXE", "OLD.EXE"}) {
      EXPECT_EQ(report.find(name), std::string::npos) << swap.what << ": " << name;
    }
  }
}

TEST_F(FaultTest, FilesThatVanishOrShrinkBeforeTheyAreRead) {
  root_.Write("srv/GONE.EXE", Program("1.00"));
  std::string big(40000, 'x');
  big.replace(100, 12, "Version 1.50");
  big.replace(big.size() - 20, 12, "VeRsIoN=9.99");
  root_.Write("srv/SHRINK.EXE", big);
  root_.Write("srv/KEEP.EXE", Program("3.00"));
  WriteIni(Srv(), ".EXE");
  ScriptedHost host;
  host.before_open = [](const std::string& path) {
    std::string host_path = HostPathOf(path);
    if (host_path.ends_with("/GONE.EXE")) unlink(host_path.c_str());
    if (host_path.ends_with("/SHRINK.EXE")) {
      truncate(host_path.c_str(), 300);
      SetModificationTime(host_path, 1995, 1, 2);
    }
  };

  RunResult run = RunWith(host);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ".");
  std::string report = Report();
  EXPECT_EQ(report.find("GONE.EXE"), std::string::npos);  // silently left out
  std::vector<std::string> shrunk = EntryLines(report, "SHRINK.EXE");
  ASSERT_EQ(shrunk.size(), 1u);
  // The size and date of the open file, the version from its bytes.
  EXPECT_EQ(shrunk[0].substr(0, 43), "SHRINK.EXE       300    02.01.95   1.50    ");
  EXPECT_EQ(EntryLines(report, "KEEP.EXE").size(), 1u);
}

TEST_F(FaultTest, FileSwappedBeforeItIsOpened) {
  struct Swap {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Swap swaps[] = {
      {"FIFO.EXE", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
      {"DEVICE.EXE", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }},
      {"FOLDER.EXE", [](const std::string& p) { mkdir(p.c_str(), 0755); }},
  };
  for (const Swap& swap : swaps) root_.Write(std::string("srv/") + swap.name, Program("1.00"));
  root_.Write("srv/KEEP.EXE", Program("3.00"));
  WriteIni(Srv(), ".EXE");
  ScriptedHost host;
  host.before_open = [&](const std::string& path) {
    std::string host_path = HostPathOf(path);
    for (const Swap& swap : swaps) {
      if (!host_path.ends_with(std::string("/") + swap.name)) continue;
      unlink(host_path.c_str());
      swap.make(host_path);
    }
  };

  RunResult run = RunWith(host);  // a blocking open would end in SIGALRM

  EXPECT_EQ(run.status, 0);
  std::string report = Report();
  for (const Swap& swap : swaps) EXPECT_EQ(report.find(swap.name), std::string::npos);
  EXPECT_EQ(EntryLines(report, "KEEP.EXE").size(), 1u);
}

// A name the listing showed as a regular file and that has become a link
// since is opened only if the link leads to a regular file: a FIFO or a
// device behind it is never opened. A writer waiting on the FIFO would be
// released by any open for reading.
TEST_F(FaultTest, NameSwappedForALinkIsOpenedOnlyIfItLeadsToAFile) {
  const std::string fifo = root_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  root_.Write("target/REAL.EXE", Program("2.00"));
  const std::pair<const char*, std::string> swaps[] = {
      {"FIFO.EXE", fifo}, {"ZERO.EXE", "/dev/zero"}, {"FILE.EXE", root_ / "target/REAL.EXE"}};
  for (const auto& [name, target] : swaps) root_.Write(std::string("srv/") + name, Program("1.00"));
  WriteIni(Srv(), ".EXE");
  std::atomic<bool> released{false};
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);  // blocks until a reader opens it
    released = true;
    if (fd >= 0) close(fd);
  });
  ScriptedHost host;
  host.before_open = [&](const std::string& path) {
    for (const auto& [name, target] : swaps) {
      std::string host_path = HostPathOf(path);
      if (!host_path.ends_with(std::string("/") + name)) continue;
      unlink(host_path.c_str());
      symlink(target.c_str(), host_path.c_str());
    }
  };

  RunResult run = RunWith(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a released writer shows by now
  bool fifo_opened = released;
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
  writer.join();
  close(reader);

  EXPECT_FALSE(fifo_opened);
  EXPECT_EQ(run.status, 0);
  std::string report = Report();
  EXPECT_EQ(report.find("FIFO.EXE"), std::string::npos);
  EXPECT_EQ(report.find("ZERO.EXE"), std::string::npos);
  std::vector<std::string> file = EntryLines(report, "FILE.EXE");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_NE(file[0].find(" 2.00 "), std::string::npos) << file[0];  // read through the link
}

// ---- Sizes and names ----

TEST_F(FaultTest, SparseFileOfThreeGibibytes) {
  const int64_t kSize = int64_t{3} << 30;
  std::string path = Srv() + "/BIG.DAT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  std::string marker = "VeRsIoN=4.56 end";
  ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), kSize - 16), 16);
  close(fd);
  SetModificationTime(path, 1994, 9, 5);
  WriteIni(Srv(), ".DAT");
  auto before = Snap();

  RunResult run = Run(120);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(EntryLines(Report(), "BIG.DAT"),
            std::vector<std::string>{"BIG.DAT     3221225472    05.09.94   4.56    ??"});
  ExpectOnlyReport(before);
}

// The word search skips the holes of a sparse file: a file of 1 TiB with its
// word near the end (not in the last 32 KB, where the marker is looked for)
// takes no longer than a small one.
TEST_F(FaultTest, SparseFileOfOneTebibyteWithItsWordNearTheEnd) {
  const int64_t kSize = int64_t{1} << 40;
  std::string path = Srv() + "/HUGE.EXE";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string word = "Version 7.25 " + std::string(100, 'x');
  bool made = ftruncate(fd, kSize) == 0 && pwrite(fd, word.data(), word.size(), kSize - 200000) ==
                                               static_cast<ssize_t>(word.size());
  close(fd);
  if (!made) GTEST_SKIP() << "no sparse file of 1 TiB here";
  SetModificationTime(path, 1994, 9, 5);
  WriteIni(Srv(), ".EXE");

  RunResult run = Run(120);  // reading it whole would take hours

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(EntryLines(Report(), "HUGE.EXE"),
            std::vector<std::string>{"HUGE.EXE    1099511627776    05.09.94   7.25    ??"});
}

TEST_F(FaultTest, ControlCharactersInFileNames) {
  root_.Write("srv/A\nB.EXE", Program("1.00"));
  root_.Write("srv/C\rD.EXE", Program("1.00"));
  root_.Write("srv/E\x1b[2JF.EXE", Program("1.00"));
  // Expected with another size, so the console echoes the name. (A CR is
  // white space to the expected-file scan, so that name cannot be expected.)
  WriteIni(Srv(), ".EXE", "[OURFILES]\nE\x1b[2JF.EXE 1 05.09.94 1.00\n");
  auto before = Snap();

  RunResult run = Run(20);

  EXPECT_EQ(run.status, 0);
  std::string report = Report();
  EXPECT_EQ(EntryLines(report, "A?B.EXE").size(), 1u);
  EXPECT_EQ(EntryLines(report, "C?D.EXE").size(), 1u);
  EXPECT_EQ(EntryLines(report, "E?[2JF.EXE").size(), 1u);
  EXPECT_NE(run.out.find("E?[2JF.EXE"), std::string::npos);
  for (const std::string* text : {&report, &run.out}) {
    EXPECT_EQ(text->find_first_of("\r\x1b"), std::string::npos);
  }
  EXPECT_EQ(Count(report, "\n"), 64u);  // one page: no name broke a line
  ExpectOnlyReport(before);
}

// ---- The report cannot be written ----

TEST_F(FaultTest, CurrentFolderThatCannotBeWritten) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  WriteIni(Srv(), ".EXE");
  root_.Write(std::string("work/") + kReport, "previous report\n");
  std::unique_ptr<Mounted> read_only;
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(Work().c_str(), 0555), 0);
  } else if (PrivateMounts() &&
             mount(Work().c_str(), Work().c_str(), nullptr, MS_BIND, nullptr) == 0) {
    read_only = std::make_unique<Mounted>(Work());
    ASSERT_EQ(mount(nullptr, Work().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
  } else {
    GTEST_SKIP() << "running as root without a mount namespace of its own";
  }
  auto before = Snap();

  RunResult run = Run(20);

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, std::string(".Could not open ") + kReport + "\n");
  EXPECT_EQ(Report(), "previous report\n");
  ExpectOnlyReportWritten(before, Snap(), "");
  read_only.reset();
  chmod(Work().c_str(), 0755);
}

TEST_F(FaultTest, ReportNameTakenByAFolderOrALink) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  root_.Write("outside.txt", "not the report\n");
  WriteIni(Srv(), ".EXE");

  // A folder of the report's name: nothing can replace it, and that is
  // known before anything is surveyed.
  ASSERT_EQ(mkdir((Work() + "/" + kReport).c_str(), 0755), 0);
  RunResult run = Run(20);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, std::string("Could not write ") + kReport + ": it is a folder\n");
  EXPECT_EQ(ListFolder(Work()), (std::vector<std::string>{kReport, "QUILLAN.INI"}));
  rmdir((Work() + "/" + kReport).c_str());

  // A link of the report's name is replaced, never written through.
  ASSERT_EQ(chmod((root_ / "outside.txt").c_str(), 0600), 0);
  ASSERT_EQ(symlink("../outside.txt", (Work() + "/" + kReport).c_str()), 0);
  run = Run(20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(root_ / "outside.txt"), "not the report\n");
  struct stat st;
  ASSERT_EQ(lstat((Work() + "/" + kReport).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The permissions are not those of what the link led to.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The report takes the permissions of the regular file it replaces (and, as
// root, its owner and group), so a report restricted by hand stays so.
TEST_F(FaultTest, ReportKeepsThePermissionsOfTheOneItReplaces) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  WriteIni(Srv(), ".EXE");
  const std::string report = Work() + "/" + kReport;
  mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* what;
    bool earlier;      // an earlier report is there
    mode_t mode;       // its permissions, or those expected without one
    bool other_owner;  // as root: it belongs to nobody
  };
  // A report of another owner (as root) becomes the run's user's, and only
  // that user may write it.
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"no earlier report", false, 0666 & ~mask, false},
      {"restricted", true, 0600, false},
      {"group readable", true, 0640, false},
      {"read-only", true, 0444, false},
      {"of another owner", true, static_cast<mode_t>(root ? 0644 : 0666), true},
  };
  for (const Case& c : cases) {
    unlink(report.c_str());
    if (c.earlier) {
      root_.Write(std::string("work/") + kReport, "previous\n");
      ASSERT_EQ(chmod(report.c_str(), c.other_owner ? 0666 : c.mode), 0);
      if (c.other_owner && geteuid() == 0) {
        ASSERT_EQ(chown(report.c_str(), 65534, 65534), 0);
      }
    }
    struct stat before = {};
    if (c.earlier) {
      ASSERT_EQ(stat(report.c_str(), &before), 0);
    }
    RunResult run = Run(20);
    ASSERT_EQ(run.status, 0) << c.what;
    struct stat after;
    ASSERT_EQ(stat(report.c_str(), &after), 0) << c.what;
    EXPECT_NE(ReadFileBytes(report), "previous\n") << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
    if (c.earlier && root) {
      EXPECT_EQ(after.st_uid, c.other_owner ? 0 : before.st_uid) << c.what;
      EXPECT_EQ(after.st_gid, c.other_owner ? getegid() : before.st_gid) << c.what;
    }
  }
}

TEST_F(FaultTest, FullDiskWhileTheReportIsWritten) {
  for (int i = 0; i < 300; ++i) {
    root_.Write("srv/F" + std::to_string(1000 + i) + ".EXE", Program("1.00"));
  }
  std::unique_ptr<Mounted> tmpfs;
  if (PrivateMounts() && mount("tmpfs", Work().c_str(), "tmpfs", 0, "size=64k") == 0) {
    tmpfs = std::make_unique<Mounted>(Work());
  }
  WriteIni(Srv(), ".EXE");
  root_.Write(std::string("work/") + kReport, "previous report\n");
  RunResult run;
  if (tmpfs != nullptr) {
    // Fill the small disk, then leave 8 KB free: the report needs about 20.
    std::string filler = Work() + "/FILLER";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    off_t size = 0;
    while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
      size += static_cast<off_t>(block.size());
    }
    ASSERT_GE(size, 8192);
    ASSERT_EQ(ftruncate(fd, size - 8192), 0);
    close(fd);
    run = Run(60);
  } else {
    // No mount here: the substitute host's disk fills up after 1000 bytes.
    ScriptedHost host;
    host.report_capacity = 1000;
    run = RunWith(host);
  }
  EXPECT_EQ(run.status, 3);
  // The progress dots of 300 entries, the pair's dot, the message.
  EXPECT_EQ(run.err, std::string(300 / 16, '.') + "." + "Could not write " + kReport + "\n");
  EXPECT_EQ(Report(), "previous report\n");
  std::vector<std::string> expected = {kReport, "QUILLAN.INI"};
  if (tmpfs != nullptr) expected.insert(expected.begin() + 1, "FILLER");
  EXPECT_EQ(ListFolder(Work()), expected);  // no temporary file left behind
}

// ---- Damaged configuration and reference files ----

// `size` random bytes without Ctrl-Z, which would end the text at once.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator() & 0xff);
    if (c == '\x1a') c = 'Z';
  }
  return bytes;
}

TEST_F(FaultTest, ConfigurationAndReferenceOfRandomBytes) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Random sections behind a valid survey; random directory lines are left
    // out, since they would survey whatever folders they happen to name.
    WriteIni(Srv(), ".EXE",
             "[OURFILES]\n" + RandomBytes(20000, seed) + "\n[CONFIG]\n" +
                 RandomBytes(20000, seed + 100) + "\n[EXTENSIONS]\n" +
                 RandomBytes(20000, seed + 200) + "\n[PRODUCTS]\nRANDOM\n" +
                 RandomBytes(2000, seed + 300) + "\n");
    root_.Write("work/RANDOM.QLN", RandomBytes(60000, seed + 400));
    std::remove((Work() + "/" + kReport).c_str());
    auto before = Snap();

    RunResult run = Run(60);

    EXPECT_EQ(run.status, 0) << "seed " << seed << "\n" << run.err.substr(0, 2000);
    // (A random ending may match it a second time.)
    EXPECT_GE(EntryLines(Report(), "TOOL.EXE").size(), 1u) << "seed " << seed;
    EXPECT_NE(run.err.find("not ok: "), std::string::npos);
    ExpectOnlyReport(before);
  }

  // A whole configuration of random bytes: no section is ever entered.
  root_.Write("work/QUILLAN.INI", RandomBytes(100000, 7));
  std::remove((Work() + "/" + kReport).c_str());
  RunResult run = Run(60);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Nothing to report\n");
}

// Text files are read as a stream: a configuration and a product file of
// 256 MB each (NUL bytes of a sparse file, pieces with no text) take no
// more memory than small ones.
TEST_F(FaultTest, LargeTextFilesAreReadInBoundedMemory) {
  const off_t kLarge = off_t{256} << 20;
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  std::size_t tool = Program("1.00").size();
  auto write_large = [&](const std::string& path, const std::string& head,
                         const std::string& tail) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kLarge), static_cast<ssize_t>(tail.size()));
    close(fd);
  };
  write_large(Work() + "/QUILLAN.INI", "[DIRECTORIES]\n" + Srv() + "\n[EXTENSIONS]\n.EXE\n",
              "\n[PRODUCTS]\nBASE\n");
  write_large(Work() + "/BASE.QLN", "h1\nh2\n",
              "\nTOOL.EXE " + std::to_string(tool) + " 5, 9,94 1.00 BASE\n");

  RunResult run = Run(300);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ".");
  std::vector<std::string> tool_lines = EntryLines(Report(), "TOOL.EXE");
  ASSERT_EQ(tool_lines.size(), 1u);
  EXPECT_TRUE(tool_lines[0].ends_with(" ok")) << tool_lines[0];
  EXPECT_LT(run.max_rss_kb, 64 * 1024) << "the files are " << (kLarge >> 20) << " MB each";
}

TEST_F(FaultTest, TenMegabyteLines) {
  const std::size_t kLong = 10'000'000;
  root_.Write("srv/TOOL.EXE", Program("1.00"), 1994, 9, 5);
  std::size_t tool_size = Program("1.00").size();
  WriteIni(std::string(kLong, 'x') + "\n" + Srv(), ".EXE",
           "[PRODUCTS]\nLONG\n[OURFILES]\n" + std::string(kLong, ' ') + "\n");
  root_.Write("work/LONG.QLN", "heading\n" + std::string(kLong, 'h') + "\n" +
                                   std::string(kLong, 'A') + "\nTOOL.EXE " +
                                   std::to_string(tool_size) + " 5, 9,94 1.00 BASE\n");
  auto before = Snap();

  RunResult run = Run(120);

  EXPECT_EQ(run.status, 0);
  // Read in pieces of 254 characters: each piece of the directory line and of
  // the blank expected-file line is an over-long entry, except the last 20
  // characters and the line end.
  EXPECT_EQ(Count(run.err, "Line longer than 79 characters\n"), 2 * (kLong / 254));
  EXPECT_EQ(EntryLines(Report(), "TOOL.EXE").size(), 1u);
  EXPECT_TRUE(EntryLines(Report(), "TOOL.EXE")[0].ends_with(" ok"));
  ExpectOnlyReport(before);
}

// A NUL byte ends the text of its piece: the rest of the piece is ignored,
// and the piece counts as long as the text before the NUL; a further piece
// of a long line is a line of its own.
TEST_F(FaultTest, NulBytesInLines) {
  root_.Write("srv/TOOL.EXE", Program("1.00"));
  root_.Write("srv/sub/DEEP.EXE", Program("2.00"));
  root_.Write("srv/zz/LATE.EXE", Program("3.00"));
  std::size_t tool = Program("1.00").size();
  std::string nul(1, '\0');
  // The directory line "qq" ends at its NUL after 254 characters; "srv/zz"
  // behind it is the next piece and a directory of its own.
  std::string qq = Srv() + "/qq";
  std::string rest = Srv() + "/zz";
  std::string long_line = qq + nul + std::string(254 - qq.size() - 1, 'x') + rest + "\n";
  root_.Write(
      "work/QUILLAN.INI",
      "[DIRECTORIES]\n" + Srv() + nul + " /S\n" + long_line +                      // no subtree
          "[EXTENSIONS]\n.EXE" + nul + ".DLL\n" + ".COM" + nul + "[PRODUCTS]\n" +  // no header
          "[OURFILES]\n"
          "TOOL.EXE " +
          std::to_string(tool) + " 05.09.94 1.00" + nul + "9 junk\n" + "LONG.EXE 1 05.09.94 1.00" +
          nul + std::string(300, 'y') + "\n" + "[PRODUCTS]\nBASE" + nul + "X\n");
  root_.Write("work/BASE.QLN", "heading" + nul + "\nsecond\nDEEP.EXE 5 5, 9,94 2.00" + nul +
                                   " BASE\n" + nul + "TOOL.EXE 1 5, 9,94 1.00 X\n");
  auto before = Snap();

  RunResult run = Run(20);

  EXPECT_EQ(run.status, 0);
  // The 71 y's behind the first piece of the LONG.EXE line are an expected
  // file of their own; three folders (srv, qq, zz) times two endings.
  EXPECT_EQ(run.err, "Problem with '" + std::string(37, 'y') +
                         "...': Name longer than 12 characters\n" + "......");
  std::string report = Report();
  EXPECT_EQ(report.find("DEEP.EXE"), std::string::npos);
  std::vector<std::string> tool_lines = EntryLines(report, "TOOL.EXE");
  ASSERT_EQ(tool_lines.size(), 1u);
  EXPECT_TRUE(tool_lines[0].ends_with(" ok")) << tool_lines[0];
  EXPECT_EQ(EntryLines(report, "LATE.EXE").size(), 1u);
  ExpectOnlyReport(before);
}

TEST_F(FaultTest, FilesOfOnlyCtrlZ) {
  root_.Write("work/QUILLAN.INI", "\x1a");
  RunResult run = Run(20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Nothing to report\n");
  EXPECT_EQ(ListFolder(Work()), std::vector<std::string>{"QUILLAN.INI"});

  root_.Write("srv/TOOL.EXE", Program("1.00"));
  WriteIni(Srv(), ".EXE", "[PRODUCTS]\nEMPTY\n");
  root_.Write("work/EMPTY.QLN",
              "\x1a"
              "h1\nh2\nTOOL.EXE 1 5, 9,94 1.00 X\n");
  auto before = Snap();
  run = Run(20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ".");
  std::vector<std::string> tool_lines = EntryLines(Report(), "TOOL.EXE");
  ASSERT_EQ(tool_lines.size(), 1u);
  EXPECT_TRUE(tool_lines[0].ends_with(" ??"));
  ExpectOnlyReport(before);
}

}  // namespace
