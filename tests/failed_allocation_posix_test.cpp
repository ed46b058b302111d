// Every allocation of a small run made to fail in turn: the run ends with
// status 4 and one line "Out of memory: ..." on standard error, or (memory
// given back, a chunk's work done again, or the failure beyond the run's
// last allocation) it ends as a run without failures does, byte for byte;
// either way no temporary file is left. With 8 jobs the failing allocation
// is counted across the threads, so that the thread it fails on varies.
//
// This program replaces the global operator new and delete with a counting
// pair (the other test programs keep the library's); a failure does what
// the library's own does: it calls the new-handler, and throws only when
// there is none. Each run is a child process (fork), since a failure ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "helpers.h"

namespace {

// The counting allocator's state: process-wide, as operator new is.
std::atomic<long> allocations{0};     // made since the count was reset
std::atomic<long> failing{0};         // the allocation that fails (0: none)
std::atomic<bool> failing_on{false};  // every later one fails too

void* Allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    long made = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    long fails = failing.load(std::memory_order_relaxed);
    bool refused = fails > 0 && (made == fails || (made > fails && failing_on.load()));
    if (!refused) {
      void* room = nullptr;
      if (alignment <= alignof(std::max_align_t)) {
        room = std::malloc(bytes);
      } else if (posix_memalign(&room, alignment, bytes) != 0) {
        room = nullptr;
      }
      if (room != nullptr) return room;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t bytes, std::size_t alignment) noexcept {
  try {
    return Allocate(bytes, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes, 0); }
void* operator new[](std::size_t bytes) { return Allocate(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t align) {
  return Allocate(bytes, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t bytes, std::align_val_t align) {
  return Allocate(bytes, static_cast<std::size_t>(align));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return AllocateOrNull(bytes, 0);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return AllocateOrNull(bytes, 0);
}
void* operator new(std::size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateOrNull(bytes, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateOrNull(bytes, static_cast<std::size_t>(align));
}
void operator delete(void* room) noexcept { std::free(room); }
void operator delete[](void* room) noexcept { std::free(room); }
void operator delete(void* room, std::size_t) noexcept { std::free(room); }
void operator delete[](void* room, std::size_t) noexcept { std::free(room); }
void operator delete(void* room, std::align_val_t) noexcept { std::free(room); }
void operator delete[](void* room, std::align_val_t) noexcept { std::free(room); }
void operator delete(void* room, std::size_t, std::align_val_t) noexcept { std::free(room); }
void operator delete[](void* room, std::size_t, std::align_val_t) noexcept { std::free(room); }
void operator delete(void* room, const std::nothrow_t&) noexcept { std::free(room); }
void operator delete[](void* room, const std::nothrow_t&) noexcept { std::free(room); }
void operator delete(void* room, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(room);
}
void operator delete[](void* room, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(room);
}

namespace {

// The real host with a clock that stands still, so that every run of a
// test writes the same results.
class StillClockHost : public Host {
 public:
  std::unique_ptr<Folder> OpenFolder(const FolderPlace& place,
                                     std::shared_ptr<const FolderListing> kept,
                                     OpenFailure* failure) override {
    return real_.OpenFolder(place, std::move(kept), failure);
  }
  void ForgetFolders() override { real_.ForgetFolders(); }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path, OpenFailure* failure) override {
    return real_.OpenBinary(path, failure);
  }
  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& target, int mode,
                                                 LineEnds ends) override {
    return real_.CreateTemporary(target, mode, ends);
  }
  bool RemoveFile(const std::string& path) override { return real_.RemoveFile(path); }
  std::unique_ptr<RunLock> LockRun(const std::string& path, bool& held, std::string& why) override {
    return real_.LockRun(path, held, why);
  }
  NameRules FileNameRules() override { return real_.FileNameRules(); }
  CalendarDate Today() override { return {5, 9, 1994}; }
  CalendarDate LocalDate(int64_t seconds) override { return real_.LocalDate(seconds); }
  LocalTime Now() override { return {{5, 9, 1994}, 12, 0, 0, 0}; }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  NameInfo Inspect(const std::string& path) override { return real_.Inspect(path); }
  bool IsRemote(const std::string& path) override { return real_.IsRemote(path); }
  bool LinkTarget(const std::string& path, std::string& target) override {
    return real_.LinkTarget(path, target);
  }
  bool EnterFolder(const std::string& path, std::string& why) override {
    return real_.EnterFolder(path, why);
  }
  std::string CurrentFolder() override { return real_.CurrentFolder(); }

 private:
  Host& real_ = RealHost();
};

// How a run ended, and what it left.
struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // the outputs named, by name
  std::vector<std::string> temporaries;      // names of temporary files left
  long allocations = 0;                      // made by a run that finished
};

// A file of its own for a child's stream, gone when it is closed.
class Scratch {
 public:
  Scratch() : stream_(std::tmpfile()) {
    if (stream_ == nullptr) std::abort();
  }
  ~Scratch() { std::fclose(stream_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  int fd() const { return fileno(stream_); }
  std::string Read() const {
    std::string bytes;
    lseek(fd(), 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t got; (got = read(fd(), buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  FILE* stream_;
};

// Runs quillan with `args` in `folder` in a child process, whose
// `fails`-th allocation fails (and, with `fails_on`, every later one);
// `outputs` are read afterwards.
Outcome RunFailing(const std::string& folder, const std::vector<std::string>& args, long fails,
                   bool fails_on, const std::vector<std::string>& outputs) {
  Scratch out, err, count;
  std::vector<std::string> arguments = {"quillan"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(out.fd(), 1);
    dup2(err.fd(), 2);
    StillClockHost host;
    SetUpProcess();
    failing_on = fails_on;
    failing = fails;
    allocations = 0;
    int status = RunQuillanOn(host, static_cast<int>(arguments.size()), argv.data());
    long made = allocations.load();
    failing = 0;
    std::fflush(nullptr);
    if (write(count.fd(), &made, sizeof made) != sizeof made) _exit(125);
    _exit(status);
  }
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) std::abort();
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = out.Read();
  outcome.err = err.Read();
  std::string made = count.Read();
  if (made.size() == sizeof outcome.allocations) {
    std::memcpy(&outcome.allocations, made.data(), sizeof outcome.allocations);
  }
  for (const std::string& name : outputs) outcome.files[name] = ReadFileBytes(folder + "/" + name);
  for (const std::string& name : ListFolder(folder)) {
    if (name.find(kTemporaryMark) != std::string::npos) outcome.temporaries.push_back(name);
  }
  return outcome;
}

// A few files in a subtree, a reference list of the design's format and a
// path list of them (with digests), both made by snapshots before two
// files changed.
void MakeServer(TempDir& dir) {
  dir.Write("srv/A.EXE", "xxVeRsIoN=1.00xx");
  dir.Write("srv/B.DLL", "no version here");
  dir.Write("srv/SUB/C.EXE", "xxVeRsIoN=2.10xx");
  dir.Write("srv/SUB/D.DLL", "xxVeRsIoN=3.0xx");
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n.DLL\n");
  for (const std::vector<std::string>& snapshot :
       {std::vector<std::string>{"--jobs", "1", "--classic", "--snapshot", "OLD"},
        std::vector<std::string>{"--jobs", "1", "--digest", "--snapshot", "PATHS"}}) {
    Outcome made = RunFailing(dir.path(), snapshot, 0, false, {});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n.DLL\n[PRODUCTS]\nOLD\nPATHS\n");
  dir.Write("srv/SUB/C.EXE", "xxVeRsIoN=2.20xx", 1995);
  dir.Write("srv/E.EXE", "xxVeRsIoN=1.00xx");
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

const Case kCases[] = {
    {"audit",
     {"--json", "out.json", "--html", "out.html", "SERVER"},
     {"SERVER.RPT", "out.json", "out.html"}},
    {"snapshot", {"--digest", "--force", "--snapshot", "SNAP"}, {"SNAP.QLN"}},
};

// The run's outcome for every allocation failed in turn, from the first to
// one beyond the run's last.
void FailEveryAllocation(const Case& c, const char* jobs, bool fails_on) {
  TempDir dir;
  MakeServer(dir);
  std::vector<std::string> args = {"--jobs", jobs};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome whole = RunFailing(dir.path(), args, 0, false, c.outputs);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.allocations, 100);
  long ended = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(whole.allocations));
    for (const std::string& name : c.outputs) dir.Write(name, "earlier\n");
    Outcome run = RunFailing(dir.path(), args, n, fails_on, c.outputs);
    EXPECT_TRUE(run.temporaries.empty()) << run.temporaries.front();
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    if (run.status == kOutOfMemoryStatus) {
      ++ended;
      // The line ends what the run wrote (after the progress dots so far).
      std::vector<std::string> lines = Lines(run.err);
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().find("Out of memory: "), std::string::npos) << run.err;
      EXPECT_EQ(run.err.back(), '\n');
      EXPECT_EQ(Count(run.err, "Out of memory"), 1u) << run.err;
      // An output is the earlier one or the whole new one, never a part.
      for (const std::string& name : c.outputs) {
        const std::string& left = run.files[name];
        EXPECT_TRUE(left == "earlier\n" || left == whole.files.at(name)) << name << " is a part";
      }
    } else {
      ASSERT_EQ(run.status, whole.status) << run.err;
      EXPECT_EQ(run.out, whole.out);
      EXPECT_EQ(run.err, whole.err);
      for (const std::string& name : c.outputs) {
        EXPECT_TRUE(run.files[name] == whole.files.at(name)) << name << " differs";
      }
      // Past the run's last allocation: nothing failed.
      if (run.allocations < n) break;
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(ended, 0) << "no failure ended the run";
}

class FailedAllocationTest : public testing::TestWithParam<std::tuple<int, const char*, bool>> {};

TEST_P(FailedAllocationTest, EndsTheRunOrChangesNothing) {
  const auto& [which, jobs, fails_on] = GetParam();
  FailEveryAllocation(kCases[which], jobs, fails_on);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailedAllocationTest,
    testing::Combine(testing::Values(0, 1), testing::Values("1", "8"), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<int, const char*, bool>>& info) {
      return std::string(kCases[std::get<0>(info.param)].name) + "_" + std::get<1>(info.param) +
             "_jobs" + (std::get<2>(info.param) ? "_memory_gone" : "");
    });

}  // namespace
