// The workers' threads on POSIX hosts: pthreads on stacks the host maps
// itself, each with a guard page below it, unmapped as soon as the thread
// is joined (a stack the C library allocates stays in its cache, taken from
// the address space, after its thread has ended).
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "host/threads.h"

#ifndef MAP_STACK
#define MAP_STACK 0
#endif

namespace {

std::size_t PageBytes() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

class PosixThread : public HostThread {
 public:
  explicit PosixThread(std::function<void()> work) : work_(std::move(work)) {}
  ~PosixThread() override {
    if (started_) Join();
  }

  // Maps the stack and starts the thread on it; false when either fails.
  bool Start() {
    std::size_t guard = PageBytes();
    mapped_bytes_ = guard + kThreadStackBytes;
    mapped_ = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped_ == MAP_FAILED) {
      mapped_ = nullptr;
      return false;
    }
    // Stacks grow down: a call that runs past the end meets the guard page.
    if (mprotect(mapped_, guard, PROT_NONE) != 0) {
      // No guard, where the system refuses one; the stack is still the size asked.
    }
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    started = started &&
              pthread_attr_setstack(&attributes, static_cast<char*>(mapped_) + guard,
                                    kThreadStackBytes) == 0 &&
              pthread_create(&thread_, &attributes, &PosixThread::Run, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) Unmap();
    started_ = started;
    return started;
  }

  void Join() override {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
    Unmap();
  }

 private:
  static void* Run(void* self) {
    static_cast<PosixThread*>(self)->work_();
    return nullptr;
  }

  void Unmap() {
    if (mapped_ != nullptr) munmap(mapped_, mapped_bytes_);
    mapped_ = nullptr;
  }

  std::function<void()> work_;
  pthread_t thread_{};
  void* mapped_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  bool started_ = false;
};

#if defined(__linux__)
// The address space the process has mapped, from /proc (no allocation: this
// may be asked while memory is short); -1 when it cannot be read.
int64_t MappedBytes() {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[64];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  int64_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + (text[i] - '0');
  }
  return pages * static_cast<int64_t>(PageBytes());
}
#else
int64_t MappedBytes() { return -1; }
#endif

}  // namespace

std::unique_ptr<HostThread> StartThread(std::function<void()> work) {
  auto thread = std::make_unique<PosixThread>(std::move(work));
  if (!thread->Start()) return nullptr;
  return thread;
}

int64_t AddressSpaceLeft() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  int64_t mapped = MappedBytes();
  if (mapped < 0) return -1;
  int64_t most = static_cast<int64_t>(limit.rlim_cur);
  return most > mapped ? most - mapped : 0;
}
