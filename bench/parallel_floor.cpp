// The least work a survey on N threads must do, as the reference for the
// benchmark's ratios at N jobs:
//
//   parallel_floor N ROOT ENDING...
//
// The tight floor's system calls (tight_floor.cpp: the same listing, the
// same opens, stats and reads of every file), spread over N threads that
// share one queue of open folders: a thread takes a folder, lists it,
// surveys its files, queues its subfolders (opened relative to it) and
// takes the next. A thread that finds the queue empty sleeps until a folder
// is queued or the work is done; a folder is queued with a wake-up only
// when a thread sleeps. No order, no records, no report: it prints the
// files and bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kTail = 32768;
constexpr std::size_t kRead = 262144;
constexpr char kMarker[] = "VeRsIoN=";
constexpr std::size_t kMarkerLength = 8;

// A read buffer on a page boundary, as the survey's are: the kernel copies
// into it faster than into one that is not.
class PageAlignedBuffer {
 public:
  explicit PageAlignedBuffer(std::size_t size)
      : bytes_(static_cast<char*>(::operator new[](size, std::align_val_t{4096}))) {}
  char* data() { return bytes_.get(); }

 private:
  struct Free {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{4096}); }
  };
  std::unique_ptr<char[], Free> bytes_;
};

struct Totals {
  long files = 0;
  long folders = 0;
  long read_whole = 0;
  long long bytes = 0;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWith(const char* name, std::size_t length, const std::string& ending) {
  if (length < ending.size()) return false;
  const char* tail = name + length - ending.size();
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (Lower(tail[i]) != Lower(ending[i])) return false;
  }
  return true;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The shared queue of open folders.
class FolderQueue {
 public:
  void Push(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.push_back(fd);
    if (sleeping_ > 0) wake_.notify_one();
  }
  // The next folder, or -1 when every folder is done; `finished`: the
  // caller has done the folder it took before.
  int Take(bool finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished) --busy_;
    while (folders_.empty()) {
      if (busy_ == 0) {
        wake_.notify_all();
        return -1;
      }
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
    }
    int fd = folders_.front();
    folders_.pop_front();
    ++busy_;
    return fd;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> folders_;
  int busy_ = 0;  // folders taken and not yet done
  int sleeping_ = 0;
};

class Surveyor {
 public:
  Surveyor(const std::vector<std::string>& endings, FolderQueue& queue)
      : endings_(endings), queue_(queue), buffer_(kRead), listing_(32768) {}

  void Run() {
    for (int fd = queue_.Take(false); fd >= 0; fd = queue_.Take(true)) Folder(fd);
  }
  const Totals& totals() const { return totals_; }

 private:
  bool Matches(const char* name) const {
    std::size_t length = std::strlen(name);
    for (const std::string& ending : endings_) {
      if (EndsWith(name, length, ending)) return true;
    }
    return false;
  }

  std::size_t ReadAt(int fd, char* into, std::size_t count, int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
      ssize_t got = pread(fd, into + done, count - done, static_cast<off_t>(offset) + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    totals_.bytes += static_cast<long long>(done);
    return done;
  }

  void File(int dir_fd, const char* name) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
#ifdef O_NOATIME
    if (keep_access_time_) {
      fd = openat(dir_fd, name, flags | O_NOATIME);
      if (fd < 0 && errno == EPERM) keep_access_time_ = false;
    }
    if (!keep_access_time_) fd = openat(dir_fd, name, flags);
#else
    fd = openat(dir_fd, name, flags);
#endif
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return;
    }
    ++totals_.files;
    int64_t size = st.st_size;
    int64_t tail_offset =
        size > static_cast<int64_t>(kTail) ? size - static_cast<int64_t>(kTail) : 0;
    char* buffer = buffer_.data();
    std::size_t got = ReadAt(fd, buffer, static_cast<std::size_t>(size - tail_offset), tail_offset);
    if (tail_offset > 0 && memmem(buffer, got, kMarker, kMarkerLength) == nullptr) {
      ++totals_.read_whole;
      for (int64_t offset = 0; offset < tail_offset;) {
        std::size_t want = static_cast<std::size_t>(
            tail_offset - offset < static_cast<int64_t>(kRead) ? tail_offset - offset : kRead);
        std::size_t read = ReadAt(fd, buffer, want, offset);
        if (read == 0) break;
        offset += static_cast<int64_t>(read);
      }
    }
    close(fd);
  }

  void Entry(int dir_fd, const char* name, unsigned char type) {
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_FIFO;
    }
    if (type == DT_DIR) {
      if (name[0] == '.') return;  // hidden folders stay out
      int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) queue_.Push(fd);
    } else if ((type == DT_REG || type == DT_LNK) && Matches(name)) {
      File(dir_fd, name);
    }
  }

  void Folder(int dir_fd) {
    ++totals_.folders;
#if defined(__linux__)
    for (;;) {
      ssize_t got = getdents64(dir_fd, listing_.data(), listing_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(listing_.data() + at);
        at += d->d_reclen;
        if (!IsDotOrDotDot(d->d_name)) Entry(dir_fd, d->d_name, d->d_type);
      }
    }
#else
    int list_fd = dup(dir_fd);
    DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (dir == nullptr) {
      if (list_fd >= 0) close(list_fd);
    } else {
      while (struct dirent* d = readdir(dir)) {
        if (!IsDotOrDotDot(d->d_name)) Entry(dir_fd, d->d_name, d->d_type);
      }
      closedir(dir);
    }
#endif
    close(dir_fd);
  }

  const std::vector<std::string>& endings_;
  FolderQueue& queue_;
  PageAlignedBuffer buffer_;
  std::vector<char> listing_;
  bool keep_access_time_ = true;
  Totals totals_;
};

}  // namespace

int main(int argc, char** argv) {
  int threads = argc > 1 ? std::atoi(argv[1]) : 0;
  if (argc < 4 || threads < 1) {
    std::fprintf(stderr, "Usage: parallel_floor N ROOT ENDING...\n");
    return 1;
  }
  int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::fprintf(stderr, "parallel_floor: cannot open %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::vector<std::string> endings(argv + 3, argv + argc);
  FolderQueue queue;
  queue.Push(root);
  std::vector<Surveyor> surveyors;
  surveyors.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) surveyors.emplace_back(endings, queue);
  std::vector<std::thread> running;
  for (Surveyor& surveyor : surveyors) running.emplace_back([&surveyor] { surveyor.Run(); });
  for (std::thread& thread : running) thread.join();
  Totals t;
  for (const Surveyor& s : surveyors) {
    t.files += s.totals().files;
    t.bytes += s.totals().bytes;
    t.folders += s.totals().folders;
    t.read_whole += s.totals().read_whole;
  }
  std::printf("parallel_floor: %ld files, %lld bytes read, %ld folders, %ld read whole\n", t.files,
              t.bytes, t.folders, t.read_whole);
  return 0;
}
