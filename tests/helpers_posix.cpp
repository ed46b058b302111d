// The POSIX parts of the test fixtures: temporary folders, modification
// times, the current folder, and running the built program.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "helpers.h"

namespace {

// Fixed time zone for every test binary, before any test runs.
const bool kTimeZoneFixed = [] {
  // Overrides any TZ from the environment. The programs started below inherit the variable through
  // execv, so they read local time as UTC too.
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

// Goes by lstat, so a link is unlinked itself and the folder it points to stays untouched. The
// names are collected and the folder closed before descending, which keeps one descriptor open at
// a time however deep the tree is. A path that does not exist is passed over.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away the permissions of a folder; its owner needs them back to list
    // and empty it.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (struct dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
          names.push_back(d->d_name);
        }
      }
      closedir(dir);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Makes each folder that ends before a slash: for "/tmp/q/a/f.txt" it tries /tmp, /tmp/q and
// /tmp/q/a, and leaves f.txt alone. The search starts at 1 to skip the root slash. Folders that
// exist make mkdir fail, which is ignored.
void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::string ReadFd(int fd) {
  std::string out;
  char buffer[65536];
  // The child wrote through a duplicate of this descriptor and so moved the shared file offset to
  // the end; without the rewind nothing would be read.
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

int TempFd() {
  char name[] = "/tmp/quillan-out.XXXXXX";
  int fd = mkstemp(name);
  // The file loses its name at once and lives on only through its descriptors, so nothing is left
  // to delete, even after a crash.
  unlink(name);
  return fd;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The string must be writable, because mkdtemp puts the final
  // name over the X's.
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/quillan.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(const std::string& relative, const std::string& bytes, int year, int month,
                    int day) {
  std::string full = *this / relative;
  MakeParents(full);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the date is set: bytes still buffered would otherwise be written later and move
  // the modification time to now.
  out.close();
  SetModificationTime(full, year, month, day);
}

void TempDir::MkDir(const std::string& relative) {
  std::string full = *this / relative;
  // The added slash makes MakeParents create the last name as well, not just the folders above it.
  MakeParents(full + "/");
}

void SetModificationTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0: 5 September 1994 is 94, 8, 5.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  struct timespec times[2];
  // timegm reads the fields as UTC whatever TZ says, so a test that changes the zone still gets
  // the same moment.
  times[0].tv_sec = times[1].tv_sec = timegm(&t);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // Dates a link itself, not the file it points to.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // With lstat a link that leads nowhere still exists.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
        names.push_back(d->d_name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order; sorted names can be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeLink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

std::filesystem::path HostPath(const std::string& path) { return path; }

// Changes nothing here: a file is hidden by its name, so this tells whether the last part of the
// path starts with a dot. For "a/.x" the comparison starts at index 2.
bool MakeHidden(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0;
}

struct tm LocalNow() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}

CurrentDir::CurrentDir(const std::string& path) {
  char buffer[4096];
  // If the folder cannot be told, previous_ stays empty and the destructor stays where it is.
  if (getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
  if (chdir(path.c_str()) != 0) std::abort();
}

CurrentDir::~CurrentDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
}

RunResult RunQuillanBinary(const std::string& folder, const std::vector<std::string>& args,
                           int timeout_seconds) {
  return RunQuillanBinaryWith(folder, args, RunOptions{}, timeout_seconds);
}

// ---- Running the program ----

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

// The order matters: after setuid the process no longer has the right to change its groups. The
// step cannot be undone, so it is taken only in a forked child.
bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobodyGroup) == 0 && setuid(kNobody) == 0;
}

// A copy of the program in a folder of its own that every user can reach
// (the build folder may lie in a private home), made once per test binary.
const std::string& ReachableProgram() {
  static const std::string path = [] {
    char folder[] = "/tmp/quillan-program.XXXXXX";
    if (mkdtemp(folder) == nullptr) return std::string();
    // mkdtemp gives the folder to its owner alone; nobody has to enter it too.
    chmod(folder, 0755);
    std::string copy = std::string(folder) + "/quillan";
    // Both streams are temporaries that close at the end of this statement. The copy must not be
    // open for writing when it is executed, or execv would refuse it.
    std::ofstream(copy, std::ios::binary)
        << std::ifstream(QUILLAN_BINARY, std::ios::binary).rdbuf();
    chmod(copy.c_str(), 0755);
    // A function given to atexit cannot capture, hence the static. It is built before the handler
    // is registered, so it is still alive when the handler runs.
    static const std::string remove_at_exit = folder;
    std::atexit([] {
      unlink((remove_at_exit + "/quillan").c_str());
      rmdir(remove_at_exit.c_str());
    });
    return copy;
  }();
  return path;
}

// Whether the user nobody can enter `folder` and run `program`.
bool NobodyReaches(const std::string& folder, const std::string& program) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    bool ok =
        BecomeNobody() && access(folder.c_str(), X_OK) == 0 && access(program.c_str(), X_OK) == 0;
    // _exit skips the atexit handlers and stream buffers inherited from the parent, which are the
    // parent's to run and flush.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where a standard stream of the child goes; `captured` is the file that
// catches it when it is captured.
void Direct(int target, RunOptions::Stream stream, int captured) {
  switch (stream) {
    case RunOptions::Stream::kCaptured:
      dup2(captured, target);
      break;
    case RunOptions::Stream::kClosed:
      close(target);
      break;
    case RunOptions::Stream::kFull:
      dup2(open("/dev/full", O_WRONLY), target);
      break;
    case RunOptions::Stream::kBrokenPipe: {
      int ends[2];
      if (pipe(ends) != 0) _exit(125);
      close(ends[0]);
      dup2(ends[1], target);
      close(ends[1]);
      break;
    }
  }
}

// A negative value leaves the limit as it is. Otherwise both soft and hard limit are lowered, so
// an unprivileged program cannot raise it again.
void Limit(int resource, long value) {
  if (value < 0) return;
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(value);
  if (setrlimit(resource, &limit) != 0) _exit(125);
}

void ApplyOptions(const RunOptions& options) {
  if (options.max_file_size >= 0) {
    // An ignored signal stays ignored across execv; the default action is restored so that the
    // limit acts the same whatever the test binary inherited.
    signal(SIGXFSZ, SIG_DFL);
    Limit(RLIMIT_FSIZE, options.max_file_size);
  }
  Limit(RLIMIT_NOFILE, options.max_open_files);
  Limit(RLIMIT_AS, options.max_address_space_kb < 0 ? -1 : options.max_address_space_kb * 1024);
  Limit(RLIMIT_NPROC, options.max_processes);
  // Comes last because root may still be needed to set a limit above the present hard one. Without
  // root the option has no effect.
  if (options.unprivileged && geteuid() == 0 && !BecomeNobody()) _exit(125);
}

// Exec's the program in `folder`; never returns.
[[noreturn]] void ExecProgram(const std::string& program, const std::string& folder,
                              const std::vector<std::string>& args, int timeout_seconds) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  // execv wants writable strings. All copies exist before their pointers are taken, since a
  // growing vector would move them.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The alarm survives execv, so a program that does not handle SIGALRM is killed when the time is
  // up.
  alarm(static_cast<unsigned>(timeout_seconds));
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Signals are reported as a shell does: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

bool UnprivilegedRunPossible(const std::string& folder, std::string& why) {
  if (geteuid() != 0) {
    why = "the tests do not run as root";
    return false;
  }
  if (ReachableProgram().empty() || !NobodyReaches(folder, ReachableProgram())) {
    why = "the user nobody cannot reach " + folder + " or a copy of the program in /tmp";
    return false;
  }
  return true;
}

RunResult RunQuillanBinaryWith(const std::string& folder, const std::vector<std::string>& args,
                               const RunOptions& options, int timeout_seconds) {
  RunResult result;
  // Files rather than pipes: the output is read only after the child has ended, and a full pipe
  // would block it for good.
  int out_fd = TempFd();
  int err_fd = TempFd();
  bool as_nobody = options.unprivileged && geteuid() == 0;
  std::string program = as_nobody ? ReachableProgram() : std::string(QUILLAN_BINARY);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    close(null_fd);
    if (options.close_in) close(0);
    Direct(1, options.out, out_fd);
    Direct(2, options.err, err_fd);
    close(out_fd);
    close(err_fd);
    // Applied after the streams are set up, so that a low descriptor limit or the change of user
    // cannot hinder the redirections.
    ApplyOptions(options);
    ExecProgram(program, folder, args, timeout_seconds);
  }
  int status = 0;
  struct rusage usage = {};
  // wait4 gives the memory use of this child alone, where getrusage would mix in earlier children.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.status = StatusOf(status);
  result.max_rss_kb = usage.ru_maxrss;
  result.out = ReadFd(out_fd);
  result.err = ReadFd(err_fd);
  close(out_fd);
  close(err_fd);
  return result;
}

BackgroundRun::BackgroundRun(const std::string& folder, const std::vector<std::string>& args) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  err_fd_ = TempFd();
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    struct rlimit no_core = {0, 0};  // SIGQUIT would leave a core file
    setrlimit(RLIMIT_CORE, &no_core);
    close(ends[0]);
    dup2(ends[1], 1);
    dup2(err_fd_, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    ExecProgram(QUILLAN_BINARY, folder, args, 120);
  }
  // The parent's copy of the writing end has to go, or ReadOutput would never see the end of the
  // output.
  close(ends[1]);
  out_ = ends[0];
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) {
    // Killed and then waited for, so that a test that ends early leaves neither a running program
    // nor a zombie.
    kill(pid_, SIGKILL);
    std::string ignored;
    Wait(ignored);
  }
  if (out_ >= 0) close(out_);
  if (err_fd_ >= 0) close(err_fd_);
}

void BackgroundRun::Signal(int signal_number) { kill(pid_, signal_number); }

// Blocks until the program closes its output, usually by ending; anything sent to make it stop
// must be sent before.
std::string BackgroundRun::ReadOutput() {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

int BackgroundRun::Wait(std::string& err) {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped, so the destructor does not kill a pid the system may have given to
  // another process.
  pid_ = -1;
  err = ReadFd(err_fd_);
  return StatusOf(status);
}
