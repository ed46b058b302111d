// The least work any survey of a tree must do, as the reference for the
// benchmark's ratios:
//
//   tight_floor ROOT ENDING...
//
// Single-threaded, and knowing nothing of which files carry a marker. Every
// folder below ROOT is listed once, with the entry types the listing gives
// (a stat only for an entry of unknown type); hidden folders and symbolic
// links to folders are not descended. Every name ending in one of the
// ENDINGs (ASCII case ignored) is opened relative to its open folder, the
// open file is stat'ed, its last 32 KB (the whole file when it is smaller)
// are read with one pread, and only when that tail holds no "VeRsIoN=" marker
// and the file is larger than 32 KB is the rest of it read as well (the part
// before the tail, in 256 KB reads), as the search for the version word
// must. Then the file is closed: about 4.1 system calls a file on the
// benchmark trees. Subfolders are opened relative to their parent too.
// No parsing, no report: it prints the files and bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTail = 32768;
constexpr std::size_t kRead = 262144;  // the reads of a file without a marker
constexpr char kMarker[] = "VeRsIoN=";
constexpr std::size_t kMarkerLength = 8;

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

class Floor {
 public:
  explicit Floor(std::vector<std::string> endings) : endings_(std::move(endings)), buffer_(kRead) {}

  // Surveys the folder open as `dir_fd` and everything below it; closes it.
  void Folder(int dir_fd);

  const Totals& totals() const { return totals_; }

 private:
  bool Matches(const char* name) const;
  // One entry of a listing; subfolders to descend are added to `subfolders`.
  void Entry(int dir_fd, const char* name, unsigned char type,
             std::vector<std::string>& subfolders);
  void File(int dir_fd, const char* name);
  // Reads `count` bytes from `offset` on; the bytes read.
  std::size_t ReadAt(int fd, char* into, std::size_t count, int64_t offset);

  std::vector<std::string> endings_;
  PageAlignedBuffer buffer_;
  bool keep_access_time_ = true;  // dropped after the first file we may not open so
  Totals totals_;
};

bool Floor::Matches(const char* name) const {
  std::size_t length = std::strlen(name);
  for (const std::string& ending : endings_) {
    if (EndsWith(name, length, ending)) return true;
  }
  return false;
}

std::size_t Floor::ReadAt(int fd, char* into, std::size_t count, int64_t offset) {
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

void Floor::File(int dir_fd, const char* name) {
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
  int64_t tail_offset = size > static_cast<int64_t>(kTail) ? size - static_cast<int64_t>(kTail) : 0;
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

void Floor::Entry(int dir_fd, const char* name, unsigned char type,
                  std::vector<std::string>& subfolders) {
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    type = S_ISDIR(st.st_mode)   ? DT_DIR
           : S_ISREG(st.st_mode) ? DT_REG
           : S_ISLNK(st.st_mode) ? DT_LNK
                                 : DT_FIFO;
  }
  if (type == DT_DIR) {
    if (name[0] != '.') subfolders.emplace_back(name);  // hidden folders stay out
  } else if ((type == DT_REG || type == DT_LNK) && Matches(name)) {
    File(dir_fd, name);  // a link is followed: to a file it is surveyed
  }
}

void Floor::Folder(int dir_fd) {
  ++totals_.folders;
  std::vector<std::string> subfolders;
#if defined(__linux__)
  // The listing straight from getdents64, a batch at a time (one batch holds
  // a folder of a few hundred names).
  static char batch[32768];
  for (;;) {
    ssize_t got = getdents64(dir_fd, batch, sizeof batch);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(batch + at);
      at += d->d_reclen;
      if (!IsDotOrDotDot(d->d_name)) Entry(dir_fd, d->d_name, d->d_type, subfolders);
    }
  }
#else
  int list_fd = dup(dir_fd);
  DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) close(list_fd);
  } else {
    while (struct dirent* d = readdir(dir)) {
      if (!IsDotOrDotDot(d->d_name)) Entry(dir_fd, d->d_name, d->d_type, subfolders);
    }
    closedir(dir);
  }
#endif
  // The folder stays open while its subfolders are surveyed, so each is
  // opened by its own name.
  for (const std::string& name : subfolders) {
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) Folder(fd);
  }
  close(dir_fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: tight_floor ROOT ENDING...\n");
    return 1;
  }
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::fprintf(stderr, "tight_floor: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Floor floor(std::vector<std::string>(argv + 2, argv + argc));
  floor.Folder(root);
  const Totals& t = floor.totals();
  std::printf("tight_floor: %ld files, %lld bytes read, %ld folders, %ld read whole\n", t.files,
              t.bytes, t.folders, t.read_whole);
  return 0;
}
