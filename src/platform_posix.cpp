// The POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "date.h"
#include "platform.h"
#include "process.h"
#include "wildcard.h"

namespace {

std::string HostPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// ---- Opening files ----
//
// A surveyed file is opened for reading without blocking (a FIFO renamed
// over it in the instant before the open is opened without a writer and
// closed at once) and, where the host allows it, without touching its
// access time; only a regular file is kept open. An entry the listing showed
// as a regular file is opened without following a link, so a name swapped
// for a link since fails to open and takes the careful way, as links and
// entries of unknown type do: the name is resolved without opening what it
// leads to, and only a regular file is then opened, through that very
// resolution, so no device or FIFO behind a link is ever opened.

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// The host lets a process keep a file's access time only for its own files,
// or for every file when it has the privilege (root, as a rule).
bool MayKeepAccessTime(uid_t owner) {
  static const uid_t kUser = geteuid();
  return kUser == 0 || owner == kUser;
}

// openat with `flags`, asking to keep the access time where that may work.
int OpenForReading(int dir_fd, const char* name, int flags, bool keep_access_time) {
#ifdef O_NOATIME
  if (keep_access_time) {
    int fd = openat(dir_fd, name, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
  }
#else
  (void)keep_access_time;
#endif
  return openat(dir_fd, name, flags);
}

// `fd` if it is open on a regular file, else -1 (and `fd` is closed).
int KeepIfRegular(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The careful way: resolve `name` (links followed) without opening it, look
// at what it is, and open only a regular file, through the resolution.
int OpenCarefully(int dir_fd, const char* name) {
#ifdef O_PATH
  int path_fd = openat(dir_fd, name, O_PATH | O_CLOEXEC);
  if (path_fd < 0) return -1;
  struct stat st;
  if (fstat(path_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(path_fd);
    return -1;
  }
  char through[32];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", path_fd);
  int fd = OpenForReading(AT_FDCWD, through, kReadFlags, MayKeepAccessTime(st.st_uid));
  if (fd < 0 && errno == ENOENT) {
    // No /proc: open by name, and keep it only if it is what was looked at.
    fd = OpenForReading(dir_fd, name, kReadFlags, MayKeepAccessTime(st.st_uid));
    struct stat opened;
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !SameFile(opened, st))) {
      close(fd);
      fd = -1;
    }
  }
  close(path_fd);
  return KeepIfRegular(fd);
#else
  return KeepIfRegular(OpenForReading(dir_fd, name, kReadFlags, true));
#endif
}

// An entry the listing showed as a regular file: no link is followed; a name
// that has become a link since takes the careful way.
int OpenListedFile(int dir_fd, const char* name, bool keep_access_time) {
  int fd = OpenForReading(dir_fd, name, kReadFlags | O_NOFOLLOW, keep_access_time);
  if (fd < 0 && errno == ELOOP) return OpenCarefully(dir_fd, name);
  return KeepIfRegular(fd);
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

// Splits a search pattern in host form into its folder part (with its
// trailing '/', empty for the current folder) and its last component.
void SplitPattern(const std::string& host_pattern, std::string& folder, std::string& name) {
  std::size_t slash = host_pattern.rfind('/');
  folder = (slash == std::string::npos) ? std::string() : host_pattern.substr(0, slash + 1);
  name = (slash == std::string::npos) ? host_pattern : host_pattern.substr(slash + 1);
}

const char* FolderToOpen(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}

// ---- Folder listings ----
//
// Reading a folder is the dearest part of a search. The run reads every
// folder of a subtree once to expand it, and then searches each folder once
// per ending, one search right after the other. A folder's names are
// therefore kept from one read to the searches after it, and used as long
// as the folder shows no change.

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True if nothing in the folder's entries can have changed between the two
// looks at it: the same folder, modified and changed at the same times.
bool SameFolderState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

// Any change of a folder's entries sets its change time to the clock of the
// moment, as finely as the file system keeps it (2 seconds at worst). A
// listing may be reused only if the folder last changed well before it was
// read: then a later change is bound to show as a different change time.
constexpr time_t kSettledSeconds = 2;

bool SettledBefore(const struct stat& folder, const struct timespec& read_time) {
  return folder.st_ctim.tv_sec + kSettledSeconds < read_time.tv_sec;
}

// The entries of one folder as the host returned them, in its order.
struct Listing {
  std::string folder;      // folder part of the search pattern, host form
  struct stat state = {};  // the folder just before it was read
  bool reusable = false;   // read whole, and a later change would show in `state`
  std::string names;       // each name followed by a NUL
  struct Entry {
    uint32_t name;       // offset into `names`
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;
};

// Starts a listing of a folder that showed `state` just before it was read.
std::shared_ptr<Listing> StartListing(const struct stat& state, const std::string& folder) {
  auto listing = std::make_shared<Listing>();
  listing->folder = folder;
  listing->state = state;
  struct timespec read_time;
  clock_gettime(CLOCK_REALTIME, &read_time);
  listing->reusable = SettledBefore(state, read_time);
  return listing;
}

void AddName(Listing& listing, const struct dirent* d) {
  listing.entries.push_back({static_cast<uint32_t>(listing.names.size()), d->d_type});
  listing.names.append(d->d_name);
  listing.names.push_back('\0');
}

// The next entry of `dir`, or null at its end; a read error makes the
// listing unfit for reuse.
struct dirent* ReadEntry(DIR* dir, Listing* listing) {
  errno = 0;
  struct dirent* d = readdir(dir);
  if (d == nullptr && errno != 0 && listing != nullptr) listing->reusable = false;
  return d;
}

class FileSearch;

// What the host's searches share: the listings kept for reuse and the file
// search in progress.
struct SearchState {
  // Listings made by directory searches, until a file search takes them.
  std::unordered_map<std::string, std::shared_ptr<const Listing>> kept;
  std::size_t kept_entries = 0;
  std::shared_ptr<const Listing> last;  // listing of the last file search
  FileSearch* active = nullptr;         // the file search in progress, if any
};

// Beyond this many names the directory searches keep no more listings
// (about 25 bytes each).
constexpr std::size_t kMaxKeptEntries = std::size_t{1} << 22;

void Keep(SearchState& state, std::shared_ptr<const Listing> listing) {
  if (state.kept_entries + listing->entries.size() > kMaxKeptEntries) return;
  auto [at, added] = state.kept.try_emplace(listing->folder, listing);
  if (!added) {
    state.kept_entries -= at->second->entries.size();
    at->second = listing;
  }
  state.kept_entries += listing->entries.size();
}

// The kept listing of `folder`, taken out of the kept ones, or null.
std::shared_ptr<const Listing> TakeKept(SearchState& state, const std::string& folder) {
  auto at = state.kept.find(folder);
  if (at == state.kept.end()) return nullptr;
  std::shared_ptr<const Listing> listing = std::move(at->second);
  state.kept.erase(at);
  state.kept_entries -= listing->entries.size();
  return listing;
}

// A regular file of the folder `dir_fd`, links followed; `owner` gets its
// owner.
bool FileEntry(int dir_fd, const char* name, unsigned char type, DirEntry& entry, uid_t& owner) {
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st;
  if (fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  owner = st.st_uid;
  entry.name = name;
  entry.attrib = kAttrArchive | (IsHiddenName(name) ? kAttrHidden : 0);
  entry.size = st.st_size;
  entry.date = PackedDateOf(st.st_mtime);
  return true;
}

// A file search over a folder's listing. While it lives, its folder stays
// open and the files in it are opened relative to it.
class FileSearch : public DirSearch {
 public:
  // `dir` is null when the listing was kept from an earlier read; it owns
  // `dir_fd` otherwise.
  FileSearch(SearchState& state, std::shared_ptr<const Listing> listing, int dir_fd, DIR* dir,
             std::string name_pattern)
      : state_(state),
        listing_(std::move(listing)),
        dir_fd_(dir_fd),
        dir_(dir),
        name_pattern_(std::move(name_pattern)) {
    state_.active = this;
  }
  ~FileSearch() override {
    if (state_.active == this) state_.active = nullptr;
    if (dir_ != nullptr) {
      closedir(dir_);
    } else {
      close(dir_fd_);
    }
  }

  bool Next(DirEntry& entry) override {
    while (next_ < listing_->entries.size()) {
      const Listing::Entry& e = listing_->entries[next_++];
      const char* name = listing_->names.data() + e.name;
      if (!MatchPattern(name_pattern_, name)) continue;
      if (FileEntry(dir_fd_, name, e.type, entry, last_owner_)) {
        last_name_ = name;
        last_type_ = e.type;
        return true;
      }
    }
    last_name_ = nullptr;
    return false;
  }

  const std::string& folder() const { return listing_->folder; }

  // Opens `name` of this folder: the entry returned last as its listing
  // showed it, any other name the careful way.
  int Open(const char* name) const {
    if (last_name_ == nullptr || std::strcmp(name, last_name_) != 0) {
      return OpenCarefully(dir_fd_, name);
    }
    if (last_type_ != DT_REG) return OpenCarefully(dir_fd_, name);
    return OpenListedFile(dir_fd_, name, MayKeepAccessTime(last_owner_));
  }

 private:
  SearchState& state_;
  std::shared_ptr<const Listing> listing_;
  int dir_fd_;
  DIR* dir_;
  std::string name_pattern_;
  std::size_t next_ = 0;
  const char* last_name_ = nullptr;  // the entry returned last, in the listing
  unsigned char last_type_ = DT_UNKNOWN;
  uid_t last_owner_ = 0;
};

class NoEntries : public DirSearch {
 public:
  bool Next(DirEntry&) override { return false; }
};

FolderId IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Opens the folder of a search and looks at it (`state`). With a known
// `expected` identity the folder must still have it and is not opened
// through a link at its last component; -1 otherwise or when it cannot be
// opened.
int OpenFolder(const std::string& folder, const FolderId& expected, struct stat& state) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (expected.known ? O_NOFOLLOW : 0);
  int fd = open(FolderToOpen(folder), flags);
  if (fd < 0) return -1;
  if (fstat(fd, &state) != 0) {
    close(fd);
    return -1;
  }
  FolderId now = IdentityOf(state);
  if (expected.known && (now.device != expected.device || now.inode != expected.inode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool StillValid(const std::shared_ptr<const Listing>& listing, const std::string& folder,
                const struct stat& now) {
  return listing != nullptr && listing->reusable && listing->folder == folder &&
         SameFolderState(listing->state, now);
}

// Opens the folder of a file search and reads it, unless a listing of it is
// kept from the search before or from a directory search, and the folder
// shows no change since.
std::unique_ptr<DirSearch> FindFiles(SearchState& state, const std::string& host_pattern,
                                     const FolderId& expected) {
  std::string folder, name_pattern;
  SplitPattern(host_pattern, folder, name_pattern);
  struct stat now;
  int fd = OpenFolder(folder, expected, now);
  if (fd < 0) return std::make_unique<NoEntries>();
  std::shared_ptr<const Listing> kept = TakeKept(state, folder);
  if (StillValid(state.last, folder, now)) {
    return std::make_unique<FileSearch>(state, state.last, fd, nullptr, name_pattern);
  }
  if (StillValid(kept, folder, now)) {
    state.last = std::move(kept);
    return std::make_unique<FileSearch>(state, state.last, fd, nullptr, name_pattern);
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return std::make_unique<NoEntries>();
  }
  std::shared_ptr<Listing> listing = StartListing(now, folder);
  while (struct dirent* d = ReadEntry(dir, listing.get())) AddName(*listing, d);
  state.last = listing;
  return std::make_unique<FileSearch>(state, state.last, fd, dir, name_pattern);
}

// A directory search: directories (never through a link), each with its
// identity, and everything else without the directory attribute; hidden
// directories are left out. It reads the folder as it goes and keeps what it
// read for the file searches of the folder.
class FolderSearch : public DirSearch {
 public:
  FolderSearch(SearchState& state, const std::string& host_pattern, const FolderId& expected)
      : state_(state) {
    std::string folder;
    SplitPattern(host_pattern, folder, name_pattern_);
    struct stat now;
    int fd = OpenFolder(folder, expected, now);
    if (fd < 0) return;
    dir_ = fdopendir(fd);
    if (dir_ == nullptr) {
      close(fd);
      return;
    }
    listing_ = StartListing(now, folder);
  }
  ~FolderSearch() override {
    if (dir_ != nullptr) closedir(dir_);
  }

  bool Next(DirEntry& entry) override {
    if (dir_ == nullptr) return false;
    while (struct dirent* d = ReadEntry(dir_, listing_.get())) {
      AddName(*listing_, d);
      if (!MatchPattern(name_pattern_, d->d_name)) continue;
      if (DirectoryEntry(d, entry)) return true;
    }
    if (listing_->reusable) Keep(state_, std::move(listing_));
    closedir(dir_);
    dir_ = nullptr;
    return false;
  }

 private:
  // A directory's identity is taken here, relative to the open folder, so
  // that a later search of it finds this very folder or nothing.
  bool DirectoryEntry(const struct dirent* d, DirEntry& entry) {
    entry.id = FolderId{};
    bool is_dir = d->d_type == DT_DIR;
    if (IsDotOrDotDot(d->d_name)) {
      is_dir = true;
    } else if (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir_), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      is_dir = S_ISDIR(st.st_mode);
      if (is_dir) entry.id = IdentityOf(st);
    }
    if (is_dir && IsHiddenName(d->d_name) && !IsDotOrDotDot(d->d_name)) return false;
    entry.name = d->d_name;
    entry.attrib = is_dir ? kAttrDirectory : kAttrArchive;
    entry.size = 0;
    entry.date = 0;
    return true;
  }

  SearchState& state_;
  std::string name_pattern_;
  DIR* dir_ = nullptr;
  std::shared_ptr<Listing> listing_;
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

  Extent DataAt(int64_t offset, int64_t end) override {
#ifdef SEEK_DATA
    off_t start = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (start < 0) return errno == ENXIO ? Extent{end, end} : Extent{offset, end};
    if (start >= end) return {end, end};
    off_t stop = lseek(fd_, start, SEEK_HOLE);
    if (stop < 0 || stop > end) stop = static_cast<off_t>(end);
    return {static_cast<int64_t>(start), static_cast<int64_t>(stop)};
#else
    return {offset, end};
#endif
  }

 private:
  int fd_;
};

// rename() that never replaces `to`. Where the file system cannot refuse a
// replacement by itself, a name that is there is refused before the rename.
bool RenameNew(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

class PosixReportFile : public ReportFile {
 public:
  PosixReportFile(FILE* stream, std::string temp, std::string final_name)
      : stream_(stream), temp_(std::move(temp)), final_(std::move(final_name)) {}
  ~PosixReportFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) unlink(temp_.c_str());
    KeepOnInterrupt();
  }

  FILE* Stream() override { return stream_; }

  bool Commit() override {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), final_.c_str()) != 0) return false;
    committed_ = true;
    KeepOnInterrupt();
    return true;
  }

  bool CommitNew() override {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok || !RenameNew(temp_, final_)) return false;
    committed_ = true;
    KeepOnInterrupt();
    return true;
  }

 private:
  FILE* stream_;
  std::string temp_;
  std::string final_;
  bool committed_ = false;
};

// The permissions a report gets: those of the regular file it replaces
// (and, where the process may, its owner and group), else those of a newly
// created file. A link of the report's name is replaced, not followed.
void TakePermissions(int fd, const std::string& final_name) {
  struct stat old;
  if (lstat(final_name.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Refused (a file system that maps root away): the report stays root's.
    }
    fchmod(fd, old.st_mode & 0777);
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// A descriptor above the standard streams, so that no write meant for the
// console can reach the report.
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

class PosixHost : public Host {
 public:
  std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask,
                                  const FolderId& expected) override {
    if (mask & kAttrDirectory) {
      return std::make_unique<FolderSearch>(searches_, HostPath(pattern), expected);
    }
    return FindFiles(searches_, HostPath(pattern), expected);
  }

  // A file of the folder being searched is opened relative to it.
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) override {
    std::string host_path = HostPath(path);
    std::size_t slash = host_path.rfind('/');
    std::size_t base = (slash == std::string::npos) ? 0 : slash + 1;
    const FileSearch* active = searches_.active;
    int fd = -1;
    if (active != nullptr && active->folder().size() == base &&
        host_path.compare(0, base, active->folder()) == 0 && base < host_path.size()) {
      fd = active->Open(host_path.c_str() + base);
    } else {
      fd = OpenCarefully(AT_FDCWD, host_path.c_str());
    }
    if (fd < 0) return nullptr;
    return std::make_unique<PosixBinaryFile>(fd);
  }

  // The temporary file is created, and named for removal on an
  // interruption, in one step.
  std::unique_ptr<ReportFile> CreateReport(const std::string& name) override {
    std::string host_name = HostPath(name);
    std::string temp = host_name + ".XXXXXX";
    int fd = -1;
    {
      HoldInterrupts hold;
      fd = mkstemp(temp.data());
      if (fd >= 0) RemoveOnInterrupt(temp.c_str());
    }
    if (fd < 0) return nullptr;
    fd = AboveStandardStreams(fd);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    if (stream == nullptr) {
      if (fd >= 0) close(fd);
      unlink(temp.c_str());
      KeepOnInterrupt();
      return nullptr;
    }
    TakePermissions(fd, host_name);
    return std::make_unique<PosixReportFile>(stream, temp, host_name);
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return lstat(HostPath(path).c_str(), &st) == 0;
  }

  CalendarDate Today() override {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
  }

 private:
  SearchState searches_;
};

}  // namespace

Host& RealHost() {
  static PosixHost host;
  return host;
}
