// The POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "date.h"
#include "platform.h"
#include "process.h"

namespace {

std::string HostPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// ---- Local dates ----
//
// A file's date is its local date. localtime is dear next to the system
// calls of a file's survey, and the offset from UTC changes only a few times
// a year. When a second file of the same UTC day comes along, the offsets
// at the first and the last second of that day are looked up; when they
// agree, every moment of the day has that offset, and the local date of its
// files is plain arithmetic from then on.

uint16_t SlowPackedDateOf(time_t t) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return PackDate(1980, 1, 1);
  return PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

long OffsetAt(time_t t, bool& ok) {
  struct tm local;
  ok = ok && localtime_r(&t, &local) != nullptr;
  return ok ? local.tm_gmtoff : 0;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The calendar date of day `days` after 1 January 1970.
uint16_t PackedDateOfDay(int64_t days) {
  days += 719468;
  int64_t era = FloorDiv(days, 146097);
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1980) return PackDate(1979, 1, 1);
  if (year > 2107) return PackDate(2108, 1, 1);
  return PackDate(static_cast<int>(year), month, day);
}

uint16_t PackedDateOf(time_t mtime) {
  struct DayOffset {
    int64_t day = INT64_MIN;
    bool looked_up = false;  // the day's offsets (after its first file)
    bool constant = false;
    long offset = 0;
    const char* zone = nullptr;  // the time zone it was found in
    long west = 0;
  };
  constexpr int64_t kDay = 86400;
  thread_local DayOffset days[256];
  int64_t day = FloorDiv(static_cast<int64_t>(mtime), kDay);
  DayOffset& known = days[static_cast<std::size_t>(day) & 255];
  // The time zone's name and standard offset change when it is set anew.
  const char* zone = tzname[0];
  long west = timezone;
  if (known.day != day || known.zone != zone || known.west != west) {
    known = {day, false, false, 0, zone, west};
    return SlowPackedDateOf(mtime);
  }
  if (!known.looked_up) {
    bool ok = true;
    long first = OffsetAt(static_cast<time_t>(day * kDay), ok);
    long last = OffsetAt(static_cast<time_t>(day * kDay + kDay - 1), ok);
    known.looked_up = true;
    known.constant = ok && first == last;
    known.offset = first;
  }
  if (!known.constant) return SlowPackedDateOf(mtime);
  return PackedDateOfDay(FloorDiv(static_cast<int64_t>(mtime) + known.offset, kDay));
}

// ---- Opening files ----
//
// A surveyed file is opened for reading without blocking (a FIFO renamed
// over it in the instant before the open is opened without a writer and
// closed at once) and, where the host allows it, without touching its
// access time; only a regular file is kept open, and its size and date are
// those of the open file. An entry the listing showed as a regular file is
// opened without following a link, so a name swapped for a link since fails
// to open and takes the careful way, as links and entries of unknown type
// do: the name is resolved without opening what it leads to, and only a
// regular file is then opened, through that very resolution, so no device
// or FIFO behind a link is ever opened.

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

const uid_t kUser = geteuid();

// The host lets a process keep a file's access time only for its own files,
// or for every file when it has the privilege (root, as a rule).
bool MayKeepAccessTime(uid_t owner) { return kUser == 0 || owner == kUser; }

// An open descriptor and what fstat said of it.
struct Opened {
  int fd = -1;
  struct stat st = {};
};

// openat with `flags`, asking to keep the access time where that may work;
// `refused` is set when the host refused that (the file is someone else's).
int OpenForReading(int dir_fd, const char* name, int flags, bool keep_access_time,
                   bool* refused = nullptr) {
#ifdef O_NOATIME
  if (keep_access_time) {
    int fd = openat(dir_fd, name, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    if (refused != nullptr) *refused = true;
  }
#else
  (void)keep_access_time;
  (void)refused;
#endif
  return openat(dir_fd, name, flags);
}

// `fd` if it is open on a regular file, else -1 (and `fd` is closed).
Opened KeepIfRegular(int fd) {
  Opened opened;
  if (fd < 0) return opened;
  if (fstat(fd, &opened.st) != 0 || !S_ISREG(opened.st.st_mode)) {
    close(fd);
    return opened;
  }
  opened.fd = fd;
  return opened;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The careful way: resolve `name` (links followed) without opening it, look
// at what it is, and open only a regular file, through the resolution.
Opened OpenCarefully(int dir_fd, const char* name) {
#ifdef O_PATH
  int path_fd = openat(dir_fd, name, O_PATH | O_CLOEXEC);
  if (path_fd < 0) return {};
  struct stat st;
  if (fstat(path_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(path_fd);
    return {};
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
Opened OpenListedFile(int dir_fd, const char* name, bool keep_access_time, bool* refused) {
  int fd = OpenForReading(dir_fd, name, kReadFlags | O_NOFOLLOW, keep_access_time, refused);
  if (fd < 0 && errno == ELOOP) return OpenCarefully(dir_fd, name);
  return KeepIfRegular(fd);
}

class PosixBinaryFile : public BinaryFile {
 public:
  explicit PosixBinaryFile(const Opened& opened)
      : fd_(opened.fd), info_{opened.st.st_size, PackedDateOf(opened.st.st_mtime)} {
    info_.mtime = static_cast<int64_t>(opened.st.st_mtime);
    info_.mode = static_cast<uint32_t>(opened.st.st_mode) & 07777;
    info_.owner = static_cast<uint32_t>(opened.st.st_uid);
    info_.group = static_cast<uint32_t>(opened.st.st_gid);
    info_.has_mode = true;
  }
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

  FileInfo Info() override { return info_; }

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
  FileInfo info_;
};

std::unique_ptr<BinaryFile> AsFile(const Opened& opened) {
  if (opened.fd < 0) return nullptr;
  return std::make_unique<PosixBinaryFile>(opened);
}

// ---- Folder listings ----
//
// Reading a folder is the dearest part of a survey but the files. The run
// reads every folder of a subtree once to expand it, and then surveys it for
// every ending. A folder's names are therefore kept from the expansion's
// read for the survey, and used as long as the folder shows no change.

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True if nothing in the folder's entries can have changed between the two
// looks at it: the same folder, modified and changed at the same times.
bool SameFolderState(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// Any change of a folder's entries sets its change time to the clock of the
// moment, as finely as the file system keeps it (2 seconds at worst). A
// listing may be reused only if the folder last changed well before it was
// read: then a later change is bound to show as a different change time.
constexpr time_t kSettledSeconds = 2;

bool SettledBefore(const struct stat& folder, const struct timespec& read_time) {
  return folder.st_ctim.tv_sec + kSettledSeconds < read_time.tv_sec;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entries of one folder as the host returned them, in its order, "."
// and ".." left out.
struct Listing {
  std::string folder;      // host form, with its trailing '/' (empty: the current folder)
  struct stat state = {};  // the folder just before it was read
  bool reusable = false;   // read whole, and a later change would show in `state`
  std::string names;       // each name followed by a NUL
  struct Entry {
    uint32_t name;       // offset into `names`
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;

  void Add(const char* name, unsigned char type) {
    if (IsDotOrDotDot(name)) return;
    entries.push_back({static_cast<uint32_t>(names.size()), type});
    names.append(name);
    names.push_back('\0');
  }
  // Listings are kept for a while by the thousand: no room to spare.
  void Fit() {
    names.shrink_to_fit();
    entries.shrink_to_fit();
  }
  std::string_view Name(std::size_t i) const {
    std::size_t end = i + 1 < entries.size() ? entries[i + 1].name : names.size();
    return {names.data() + entries[i].name, end - entries[i].name - 1};
  }
};

#if defined(__linux__)
// Reads the entries of the folder open as `fd` straight from the system, a
// buffer at a time; false on a read error.
bool ReadEntries(int fd, Listing& listing) {
  alignas(8) char buffer[32768];
  for (;;) {
    ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      listing.Add(d->d_name, d->d_type);
      at += d->d_reclen;
    }
  }
}
#else
// Reads the entries of the folder open as `fd` (which stays open); false on
// a read error.
bool ReadEntries(int fd, Listing& listing) {
  int own = dup(fd);
  DIR* dir = own < 0 ? nullptr : fdopendir(own);
  if (dir == nullptr) {
    if (own >= 0) close(own);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      ok = errno == 0;
      break;
    }
    listing.Add(d->d_name, d->d_type);
  }
  closedir(dir);
  return ok;
}
#endif

// Reads the folder open as `fd` (which stays open) into a listing; a read
// error makes it unfit for reuse.
std::shared_ptr<const Listing> ReadListing(int fd, const struct stat& state,
                                           const std::string& folder) {
  auto listing = std::make_shared<Listing>();
  listing->folder = folder;
  listing->state = state;
  struct timespec read_time;
  clock_gettime(CLOCK_REALTIME, &read_time);
  listing->reusable = SettledBefore(state, read_time);
  if (!ReadEntries(fd, *listing)) listing->reusable = false;
  listing->Fit();
  return listing;
}

// Listings read by subtree expansion, kept until the survey opens their
// folder again. Beyond this many names no more are kept (about 25 bytes
// each).
constexpr std::size_t kMaxKeptEntries = std::size_t{1} << 22;

class KeptListings {
 public:
  void Keep(std::shared_ptr<const Listing> listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_ + listing->entries.size() > kMaxKeptEntries) return;
    auto [at, added] = kept_.try_emplace(listing->folder, listing);
    if (!added) {
      entries_ -= at->second->entries.size();
      at->second = listing;
    }
    entries_ += listing->entries.size();
  }

  // The kept listing of `folder`, taken out, or null.
  std::shared_ptr<const Listing> Take(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = kept_.find(folder);
    if (at == kept_.end()) return nullptr;
    std::shared_ptr<const Listing> listing = std::move(at->second);
    kept_.erase(at);
    entries_ -= listing->entries.size();
    return listing;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> kept_;
  std::size_t entries_ = 0;
};

FolderId IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Opens a folder and looks at it (`state`). With a known `expected`
// identity the folder must still have it and is not opened through a link
// at its last component; -1 otherwise or when it cannot be opened.
int OpenFolderFd(const std::string& folder, const FolderId& expected, struct stat& state) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (expected.known ? O_NOFOLLOW : 0);
  // Without its trailing '/': behind one, a link would be followed.
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  int fd = open(name.empty() ? "." : name.c_str(), flags);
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

EntryKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

// An open folder over its listing; its files are opened relative to it.
class PosixFolder : public Folder {
 public:
  PosixFolder(int fd, const struct stat& state, std::shared_ptr<const Listing> listing)
      : fd_(fd), listing_(std::move(listing)), own_folder_(state.st_uid == kUser) {}
  ~PosixFolder() override { close(fd_); }

  std::size_t Count() const override { return listing_->entries.size(); }

  FolderEntry Entry(std::size_t i) const override {
    std::string_view name = listing_->Name(i);
    return {name, KindOfType(listing_->entries[i].type), name[0] == '.' ? kAttrHidden : 0u};
  }

  EntryKind KindOf(std::size_t i) override {
    EntryKind kind = KindOfType(listing_->entries[i].type);
    if (kind != EntryKind::kUnknown) return kind;
    struct stat st;
    if (fstatat(fd_, Name(i), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
    return KindOfMode(st.st_mode);
  }

  bool IsFile(std::size_t i) override {
    struct stat st;
    return fstatat(fd_, Name(i), &st, 0) == 0 && S_ISREG(st.st_mode);
  }

  std::unique_ptr<BinaryFile> Open(std::size_t i) override {
    if (listing_->entries[i].type != DT_REG) return AsFile(OpenCarefully(fd_, Name(i)));
    bool refused = false;
    Opened opened = OpenListedFile(fd_, Name(i), KeepAccessTime(), &refused);
    if (refused) access_time_refused_ = true;
    return AsFile(opened);
  }

  FolderId IdentityOf(std::size_t i) override {
    struct stat st;
    if (fstatat(fd_, Name(i), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return {};
    return ::IdentityOf(st);
  }

 private:
  const char* Name(std::size_t i) const {
    return listing_->names.data() + listing_->entries[i].name;
  }

  // Whether to ask to keep a file's access time. The listing does not say
  // whose a file is; the files of a folder are most often its owner's, so
  // the folder's owner decides, and once the host refused a file of the
  // folder, the others are not asked for either.
  bool KeepAccessTime() const { return kUser == 0 || (own_folder_ && !access_time_refused_); }

  int fd_;
  std::shared_ptr<const Listing> listing_;
  bool own_folder_;
  std::atomic<bool> access_time_refused_{false};
};

// ---- The report ----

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
    return Close() && Renamed(std::rename(temp_.c_str(), final_.c_str()) == 0);
  }
  bool CommitNew() override { return Close() && Renamed(RenameNew(temp_, final_)); }

 private:
  bool Close() {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    return ok;
  }
  bool Renamed(bool renamed) {
    if (!renamed) return false;
    committed_ = true;
    KeepOnInterrupt();
    return true;
  }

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

// ---- The host ----

class PosixHost : public Host {
 public:
  std::unique_ptr<Folder> OpenFolder(const std::string& path, const FolderId& expected,
                                     bool again) override {
    std::string folder = HostPath(path);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    struct stat state;
    int fd = OpenFolderFd(folder, expected, state);
    if (fd < 0) return nullptr;
    std::shared_ptr<const Listing> listing = kept_.Take(folder);
    if (listing == nullptr || !listing->reusable || !SameFolderState(listing->state, state)) {
      listing = ReadListing(fd, state, folder);
      if (listing == nullptr) {
        close(fd);
        return nullptr;
      }
      if (again && listing->reusable) kept_.Keep(listing);
    }
    return std::make_unique<PosixFolder>(fd, state, std::move(listing));
  }

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) override {
    return AsFile(OpenCarefully(AT_FDCWD, HostPath(path).c_str()));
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
  KeptListings kept_;
};

}  // namespace

Host& RealHost() {
  static PosixHost host;
  return host;
}
