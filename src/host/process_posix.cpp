// Process set-up on POSIX hosts: standard streams, signals, the heap, and
// the temporary files an interruption removes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/digest.h"
#include "host/process.h"

namespace {

// The interruptions that remove the temporary files before they end the run.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The names of the armed files, for the slots of process.cpp: written only
// while a slot is being filled, read only while it is armed.
constexpr std::size_t kLongestPath = 4096;  // PATH_MAX of Linux, more than others have
char armed_names[kArmedFiles][kLongestPath];

// Async-signal-safe: unlink, then the same signal again. The handler was
// installed with SA_RESETHAND and the signal is blocked while it runs, so
// the raised signal takes its default action as soon as the handler returns.
void OnInterrupt(int signal_number) {
  int saved_errno = errno;
  RemoveArmedFiles();
  raise(signal_number);
  errno = saved_errno;
}

// A closed standard stream is opened on the null device: the lowest free
// descriptor is the closed one, since 0, 1 and 2 are looked at in order.
void OpenIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}

void CatchInterrupt(int signal_number) {
  struct sigaction old_action;
  if (sigaction(signal_number, nullptr, &old_action) != 0) return;
  if (old_action.sa_handler == SIG_IGN) return;  // started to ignore it (nohup and the like)
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESETHAND;
  sigaction(signal_number, &action, nullptr);
}

void Ignore(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// One heap for every thread, before any worker starts. With a heap of its
// own for each thread (glibc's arenas), what the workers allocate and free
// (the survey's batches, the report's rendered pages) stays in the workers'
// heaps, where the records the main thread makes meanwhile cannot use the
// room: at a million files that is 14 MB more at the peak. The folder
// listings, which are read on one thread and freed on another, take room of
// their own (listing_memory.h), so this heap's lock is seldom waited for.
//
// Large blocks (128 KB and more) are mapped on their own and unmapped when
// freed, always: by default the C library raises that bound to the size of
// each such block freed, after which the blocks come from the heap and stay
// in it once freed, taken from the address space (`ulimit -v`) that the
// next large block (the text of an output's chunk) then cannot find.
void ShareOneHeap() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

void SetUpProcess() {
  ShareOneHeap();
  SetUpMemoryEnds();
  DigestsEndRunsShortOfMemory();
  for (int fd = 0; fd <= 2; ++fd) OpenIfClosed(fd);
  Ignore(SIGPIPE);  // a closed pipe is a failed write, reported at the end
  Ignore(SIGXFSZ);  // a file-size limit is a failed write of the report
  for (int signal_number : kInterrupts) CatchInterrupt(signal_number);
}

static_assert(sizeof(sigset_t) <= 256);

HoldInterrupts::HoldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kInterrupts) sigaddset(&held, signal_number);
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &held, &saved);
  std::memcpy(saved_, &saved, sizeof saved);
}

HoldInterrupts::~HoldInterrupts() {
  sigset_t saved;
  std::memcpy(&saved, saved_, sizeof saved);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool HoldArmedName(int slot, const char* path) {
  std::size_t length = std::strlen(path);
  if (length >= kLongestPath) return false;
  std::memcpy(armed_names[slot], path, length + 1);
  return true;
}

void RemoveArmedName(int slot) { unlink(armed_names[slot]); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
