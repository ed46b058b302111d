// The POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform.h"

namespace {

std::string HostPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Opens a file for reading without following it into a FIFO or device and,
// where the host allows it, without touching its access time. Returns -1
// unless the open descriptor is a regular file.
int OpenRegular(const std::string& host_path) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#ifdef O_NOATIME
  int fd = open(host_path.c_str(), flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(host_path.c_str(), flags);
#else
  int fd = open(host_path.c_str(), flags);
#endif
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PackedDateOf(time_t mtime) {
  struct tm local;
  if (localtime_r(&mtime, &local) == nullptr) return PackDate(1980, 1, 1);
  return PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool IsHiddenName(const char* name) { return name[0] == '.'; }

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class PosixSearch : public DirSearch {
 public:
  PosixSearch(const std::string& pattern, unsigned mask) : directories_(mask & kAttrDirectory) {
    std::string path = HostPath(pattern);
    std::size_t slash = path.rfind('/');
    std::string dir = (slash == std::string::npos) ? "." : path.substr(0, slash + 1);
    name_pattern_ = (slash == std::string::npos) ? path : path.substr(slash + 1);
    dir_ = opendir(dir.c_str());
  }
  ~PosixSearch() override {
    if (dir_ != nullptr) closedir(dir_);
  }

  bool Next(DirEntry& entry) override {
    if (dir_ == nullptr) return false;
    while (struct dirent* d = readdir(dir_)) {
      if (!MatchPattern(name_pattern_, d->d_name)) continue;
      if (directories_ ? DirectoryEntry(d, entry) : FileEntry(d, entry)) return true;
    }
    closedir(dir_);
    dir_ = nullptr;
    return false;
  }

 private:
  // A regular file, links followed.
  bool FileEntry(const struct dirent* d, DirEntry& entry) {
    if (d->d_type != DT_REG && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
    struct stat st;
    if (fstatat(dirfd(dir_), d->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    entry.name = d->d_name;
    entry.attrib = kAttrArchive | (IsHiddenName(d->d_name) ? kAttrHidden : 0);
    entry.size = st.st_size;
    entry.date = PackedDateOf(st.st_mtime);
    return true;
  }

  // Directories (never through a link) and everything else without the
  // directory attribute; hidden directories are left out.
  bool DirectoryEntry(const struct dirent* d, DirEntry& entry) {
    bool is_dir = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir_), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      is_dir = S_ISDIR(st.st_mode);
    }
    if (is_dir && IsHiddenName(d->d_name) && !IsDotOrDotDot(d->d_name)) return false;
    entry.name = d->d_name;
    entry.attrib = is_dir ? kAttrDirectory : kAttrArchive;
    entry.size = 0;
    entry.date = 0;
    return true;
  }

  bool directories_;
  std::string name_pattern_;
  DIR* dir_ = nullptr;
};

class PosixBinaryFile : public BinaryFile {
 public:
  explicit PosixBinaryFile(int fd) : fd_(fd) {}
  ~PosixBinaryFile() override { close(fd_); }

  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    std::size_t done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t got = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
};

class PosixReportFile : public ReportFile {
 public:
  PosixReportFile(FILE* stream, std::string temp, std::string final_name)
      : stream_(stream), temp_(std::move(temp)), final_(std::move(final_name)) {}
  ~PosixReportFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) unlink(temp_.c_str());
  }

  FILE* Stream() override { return stream_; }

  bool Commit() override {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), final_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  FILE* stream_;
  std::string temp_;
  std::string final_;
  bool committed_ = false;
};

class PosixHost : public Host {
 public:
  std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask) override {
    return std::make_unique<PosixSearch>(pattern, mask);
  }

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) override {
    int fd = OpenRegular(HostPath(path));
    if (fd < 0) return nullptr;
    return std::make_unique<PosixBinaryFile>(fd);
  }

  bool ReadWholeFile(const std::string& path, std::string& bytes) override {
    int fd = OpenRegular(HostPath(path));
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
  }

  std::unique_ptr<ReportFile> CreateReport(const std::string& name) override {
    std::string host_name = HostPath(name);
    std::string temp = host_name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return nullptr;
    // mkstemp creates the file for its owner only; give the report the
    // permissions a newly created file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
      close(fd);
      unlink(temp.c_str());
      return nullptr;
    }
    return std::make_unique<PosixReportFile>(stream, temp, host_name);
  }

  CalendarDate Today() override {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
  }
};

}  // namespace

Host& RealHost() {
  static PosixHost host;
  return host;
}
