// The POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basics/dates.h"
#include "host/host.h"
#include "host/process.h"
#include "host/temporary_file.h"

namespace {

// The resource an open lacked by the error it failed with, or kNone when it
// lacked none (a non-blocking open refused for a lease held elsewhere is
// not a lack).
OpenFailure LackOf(int error) {
  if (error == EMFILE || error == ENFILE) return OpenFailure::kNoHandles;
  if (error == ENOMEM || error == ENOBUFS) return OpenFailure::kNoResources;
  return OpenFailure::kNone;
}

// Tells why an open failed when it is a lack of resources (into `failure`,
// unless null); -1 for the caller to return.
int FailedOpen(int error, OpenFailure* failure) {
  OpenFailure lack = LackOf(error);
  if (lack == OpenFailure::kNone && (error == EACCES || error == EPERM)) {
    lack = OpenFailure::kDenied;
  }
  if (failure != nullptr && lack != OpenFailure::kNone) *failure = lack;
  return -1;
}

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
// calls of a file's survey, every call takes the C library's time-zone lock,
// and the offset from UTC changes only a few times a year. So the offsets at
// the first and the last second of a file's UTC day are looked up once for
// all the threads; when they agree, every moment of the day has that
// offset, and the local date of the day's files is plain arithmetic.

// A time too far from 1970 for the host's calendar (localtime fails once
// the year no longer fits its int) lies before 1980 or after 2107 by its
// sign alone.
uint16_t SlowPackedDateOf(time_t t) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return t < 0 ? kFirstPackedDate : kLastPackedDate;
  return PackDate(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
}

long OffsetAt(time_t t, bool& ok) {
  struct tm local;
  ok = ok && localtime_r(&t, &local) != nullptr;
  return ok ? local.tm_gmtoff : 0;
}

// The calendar date of day `days` after 1 January 1970.
uint16_t PackedDateOfDay(int64_t days) {
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  return PackDate(year, month, day);
}

constexpr int64_t kDay = 86400;

// The UTC days whose offsets are shared: those that can hold a local date
// from 1980 to 2107 (a date beyond is held at the nearest end).
constexpr int64_t kFirstSharedDay = 3651;                 // 31 December 1979
constexpr int64_t kSharedDays = 50406 - kFirstSharedDay;  // to 1 January 2108
// A day's entry: not looked up yet, an offset that changes during the day,
// or the day's offset plus kOffsetBias (offsets lie within a day of UTC).
constexpr int32_t kNotLookedUp = 0;
constexpr int32_t kOffsetChanges = 1;
constexpr int32_t kOffsetBias = 1 << 20;
static_assert(kOffsetBias - kDay > kOffsetChanges, "no offset reads as another entry");

class SharedDayOffsets {
 public:
  // The entry of `day` in the time zone now in force.
  int32_t EntryOf(int64_t day) {
    // A time zone set anew changes the zone's name or its standard offset,
    // and TZ is another string then. The name also changes for a moment
    // while another thread converts a time, so only a TZ of its own tells.
    if (tzname[0] != name_.load(std::memory_order_acquire) ||
        timezone != west_.load(std::memory_order_relaxed)) {
      const char* zone = std::getenv("TZ");
      if (zone != zone_.load(std::memory_order_acquire)) Reset(zone);
    }
    std::atomic<int32_t>& entry = entries_[static_cast<std::size_t>(day - kFirstSharedDay)];
    int32_t known = entry.load(std::memory_order_relaxed);
    if (known != kNotLookedUp) return known;
    // Two threads may look up one day at once: both find the same.
    bool ok = true;
    long first = OffsetAt(static_cast<time_t>(day * kDay), ok);
    long last = OffsetAt(static_cast<time_t>(day * kDay + kDay - 1), ok);
    known = ok && first == last ? static_cast<int32_t>(first) + kOffsetBias : kOffsetChanges;
    entry.store(known, std::memory_order_relaxed);
    used_.store(true, std::memory_order_relaxed);
    return known;
  }

 private:
  // The zone is set before the run's threads look up dates, and not while
  // they do.
  void Reset(const char* zone) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (zone_.load(std::memory_order_relaxed) == zone) return;
    if (used_.exchange(false, std::memory_order_relaxed)) {
      for (std::atomic<int32_t>& entry : entries_)
        entry.store(kNotLookedUp, std::memory_order_relaxed);
    }
    // The names as a conversion leaves them.
    time_t epoch = 0;
    struct tm local;
    localtime_r(&epoch, &local);
    name_.store(tzname[0], std::memory_order_relaxed);
    west_.store(timezone, std::memory_order_relaxed);
    zone_.store(zone, std::memory_order_release);
  }

  std::mutex mutex_;
  static constexpr char kNotYet[] = "";
  std::atomic<const char*> zone_{kNotYet};  // TZ as it was at the reset
  std::atomic<const char*> name_{nullptr};  // the zone's name then
  std::atomic<long> west_{0};               // its standard offset then
  std::atomic<bool> used_{false};
  std::atomic<int32_t> entries_[kSharedDays] = {};
};

uint16_t PackedDateOf(SharedDayOffsets& offsets, time_t mtime) {
  int64_t day = FloorDiv(static_cast<int64_t>(mtime), kDay);
  if (day < kFirstSharedDay || day >= kFirstSharedDay + kSharedDays) return SlowPackedDateOf(mtime);
  int32_t known = offsets.EntryOf(day);
  if (known == kOffsetChanges) return SlowPackedDateOf(mtime);
  return PackedDateOfDay(FloorDiv(static_cast<int64_t>(mtime) + (known - kOffsetBias), kDay));
}

// The local date of `seconds` in any year: by the shared offsets where they
// hold it, else as the C library tells, else the UTC date.
CalendarDate LocalDateOf(SharedDayOffsets& offsets, int64_t seconds) {
  int64_t local = seconds;
  int64_t day = FloorDiv(seconds, kDay);
  int32_t known = day >= kFirstSharedDay && day < kFirstSharedDay + kSharedDays
                      ? offsets.EntryOf(day)
                      : kOffsetChanges;
  if (known != kOffsetChanges) {
    local += known - kOffsetBias;
  } else {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (static_cast<int64_t>(t) == seconds && localtime_r(&t, &tm) != nullptr) {
      local += tm.tm_gmtoff;
    }
  }
  int64_t year = 0;
  int month = 0, date = 0;
  CivilFromDays(FloorDiv(local, kDay), year, month, date);
  if (year > INT32_MAX) year = INT32_MAX;
  if (year < INT32_MIN) year = INT32_MIN;
  return {date, month, static_cast<int>(year)};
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
                   OpenFailure* failure, bool* refused = nullptr) {
#ifdef O_NOATIME
  if (keep_access_time) {
    int fd = openat(dir_fd, name, flags | O_NOATIME);
    if (fd >= 0) return fd;
    if (errno != EPERM) return FailedOpen(errno, failure);
    if (refused != nullptr) *refused = true;
  }
#else
  (void)keep_access_time;
  (void)refused;
#endif
  int fd = openat(dir_fd, name, flags);
  return fd >= 0 ? fd : FailedOpen(errno, failure);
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
Opened OpenCarefully(int dir_fd, const char* name, OpenFailure* failure) {
#ifdef O_PATH
  int path_fd = openat(dir_fd, name, O_PATH | O_CLOEXEC);
  if (path_fd < 0) {
    FailedOpen(errno, failure);
    return {};
  }
  struct stat st;
  if (fstat(path_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(path_fd);
    return {};
  }
  char through[32];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", path_fd);
  int fd = OpenForReading(AT_FDCWD, through, kReadFlags, MayKeepAccessTime(st.st_uid), failure);
  if (fd < 0 && errno == ENOENT) {
    // No /proc: open by name, and keep it only if it is what was looked at.
    fd = OpenForReading(dir_fd, name, kReadFlags, MayKeepAccessTime(st.st_uid), failure);
    struct stat opened;
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !SameFile(opened, st))) {
      close(fd);
      fd = -1;
    }
  }
  close(path_fd);
  return KeepIfRegular(fd);
#else
  return KeepIfRegular(OpenForReading(dir_fd, name, kReadFlags, true, failure));
#endif
}

// An entry the listing showed as a regular file: no link is followed; a name
// that has become a link since takes the careful way.
Opened OpenListedFile(int dir_fd, const char* name, bool keep_access_time, OpenFailure* failure,
                      bool* refused) {
  int fd =
      OpenForReading(dir_fd, name, kReadFlags | O_NOFOLLOW, keep_access_time, failure, refused);
  if (fd < 0 && errno == ELOOP) return OpenCarefully(dir_fd, name, failure);
  return KeepIfRegular(fd);
}

class PosixBinaryFile : public BinaryFile {
 public:
  PosixBinaryFile(const Opened& opened, SharedDayOffsets& offsets)
      : fd_(opened.fd), info_{opened.st.st_size, PackedDateOf(offsets, opened.st.st_mtime)} {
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
      if (got < 0) read_error_ = errno;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  bool ReadFailed(std::string& why) const override {
    if (read_error_ == 0) return false;
    why = std::strerror(read_error_);
    return true;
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
  int read_error_ = 0;  // of the last read that failed
};

std::unique_ptr<BinaryFile> AsFile(const Opened& opened, SharedDayOffsets& offsets) {
  if (opened.fd < 0) return nullptr;
  return std::make_unique<PosixBinaryFile>(opened, offsets);
}

// ---- Folder listings ----
//
// Reading a folder is the dearest part of a survey but the files. A listing
// says whether it may serve a later opening of its folder (the listing
// cache keeps it between subtree expansion and the survey), and a later
// opening takes it only while the folder shows no change.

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

// One entry of a listing: where its name starts, and its d_type.
struct ListedEntry {
  uint32_t name;  // offset into the names
  unsigned char type;
};

// The entries of one folder as they are read, in the host's order, "." and
// ".." left out: kept by ListingScratch, its room used again for every folder.
struct ListingRead {
  std::string names;  // each name followed by a NUL
  std::vector<ListedEntry> entries;
  std::unique_ptr<ListingRead> next_kept;  // in ListingScratch

  void Add(const char* name, unsigned char type) {
    if (IsDotOrDotDot(name)) return;
    entries.push_back({static_cast<uint32_t>(names.size()), type});
    names.append(name);
    names.push_back('\0');
  }
  void Clear() {
    constexpr std::size_t kKeptRoom = std::size_t{1} << 20;  // bytes kept for the next one
    if (names.capacity() + entries.capacity() * sizeof(ListedEntry) > kKeptRoom) {
      names = std::string();
      entries = std::vector<ListedEntry>();
    }
    names.clear();
    entries.clear();
  }
};

// The scratch of the folders being read: one for each read under way, kept
// for the next one. Not a thread's own (thread_local): the C library makes
// room at a thread's first use of one to destroy it when the thread ends,
// and ends the process with SIGABRT when it finds none. Nothing is
// allocated under the lock.
class ListingScratch {
 public:
  std::unique_ptr<ListingRead> Borrow() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_ != nullptr) {
        std::unique_ptr<ListingRead> read = std::move(kept_);
        kept_ = std::move(read->next_kept);
        return read;
      }
    }
    return std::make_unique<ListingRead>();
  }

  void GiveBack(std::unique_ptr<ListingRead> read) {
    read->Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    read->next_kept = std::move(kept_);
    kept_ = std::move(read);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<ListingRead> kept_;
};

// A folder's listing as it is kept: the entries and their names in one
// block of their exact size.
struct PosixListing : FolderListing {
  struct stat state = {};  // the folder just before it was read
  bool reusable = false;   // read whole, and a later change would show in `state`
  const ListedEntry* entries = nullptr;
  std::size_t count = 0;
  const char* names = nullptr;  // each name followed by a NUL
  std::size_t names_size = 0;

  explicit PosixListing(const ListingRead& read)
      : count(read.entries.size()), names_size(read.names.size()) {
    std::size_t entry_bytes = count * sizeof(ListedEntry);
    room_ = std::make_unique<ListedEntry[]>((entry_bytes + names_size) / sizeof(ListedEntry) + 1);
    char* room = reinterpret_cast<char*>(room_.get());
    if (count > 0) std::memcpy(room, read.entries.data(), entry_bytes);
    if (names_size > 0) std::memcpy(room + entry_bytes, read.names.data(), names_size);
    entries = room_.get();
    names = room + entry_bytes;
  }

  std::string_view Name(std::size_t i) const {
    std::size_t end = i + 1 < count ? entries[i + 1].name : names_size;
    return {names + entries[i].name, end - entries[i].name - 1};
  }

 private:
  std::unique_ptr<ListedEntry[]> room_;
};

#if defined(__linux__)
// Reads the entries of the folder open as `fd` straight from the system, a
// buffer at a time; false on a read error.
bool ReadEntries(int fd, ListingRead& listing) {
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
bool ReadEntries(int fd, ListingRead& listing) {
  int own = dup(fd);
  DIR* dir = own < 0 ? nullptr : fdopendir(own);
  if (dir == nullptr && errno == ENOMEM) EndOutOfMemory("a folder's listing");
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
std::shared_ptr<const PosixListing> ReadListing(int fd, const struct stat& state,
                                                ListingScratch& scratch) {
  struct timespec read_time;
  clock_gettime(CLOCK_REALTIME, &read_time);
  std::unique_ptr<ListingRead> read = scratch.Borrow();
  bool whole = ReadEntries(fd, *read);
  auto listing = std::make_shared<PosixListing>(*read);
  scratch.GiveBack(std::move(read));
  listing->state = state;
  listing->reusable = whole && SettledBefore(state, read_time);
  return listing;
}

// ---- Opening folders ----
//
// A folder below another is opened through the folder it was listed in
// (openat), never by a path that grows with its depth, so a tree of any
// depth is reached. The host keeps the last few folders it opened, by
// identity, to open the folders below them; a parent no longer kept is
// opened again, step by step, from the nearest kept folder above it or from
// the path at the top, each step checked against the identity its own
// parent's listing gave it.

// An open folder's descriptor, closed with its last user.
struct FolderFd {
  explicit FolderFd(int fd_) : fd(fd_) {}
  ~FolderFd() { close(fd); }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  const int fd;
};

FolderId IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

bool SameIdentity(const FolderId& a, const FolderId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The folders kept open: the ones used last, at most 64, and never more than
// a sixteenth of the descriptors the process may hold. The limit is looked
// up while the set grows, and now and then once it is full.
class KeptFolders {
 public:
  std::shared_ptr<FolderFd> Find(const FolderId& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Kept& kept : kept_) {
      if (!SameIdentity(kept.id, id)) continue;
      kept.used = ++clock_;
      return kept.fd;
    }
    return nullptr;
  }

  void Keep(const FolderId& id, std::shared_ptr<FolderFd> fd) {
    std::shared_ptr<FolderFd> closing;  // closed once the lock is given up
    std::lock_guard<std::mutex> lock(mutex_);
    for (Kept& kept : kept_) {
      if (!SameIdentity(kept.id, id)) continue;
      closing = std::exchange(kept.fd, std::move(fd));
      kept.used = ++clock_;
      return;
    }
    if (kept_.size() < most_ || ++keeps_since_look_ >= kLookEvery) {
      most_ = Most();
      keeps_since_look_ = 0;
    }
    while (!kept_.empty() && kept_.size() >= most_) {
      auto oldest = kept_.begin();
      for (auto at = kept_.begin(); at != kept_.end(); ++at) {
        if (at->used < oldest->used) oldest = at;
      }
      closing = std::move(oldest->fd);
      *oldest = std::move(kept_.back());
      kept_.pop_back();
    }
    kept_.push_back({id, std::move(fd), ++clock_});
  }

  void Clear() {
    std::vector<Kept> closing;
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(kept_);
  }

 private:
  static constexpr std::size_t kMost = 64;
  static constexpr int kLookEvery = 64;

  static std::size_t Most() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
    return std::max<std::size_t>(1, std::min<std::size_t>(kMost, limit.rlim_cur / 16));
  }

  struct Kept {
    FolderId id;
    std::shared_ptr<FolderFd> fd;
    uint64_t used;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
  uint64_t clock_ = 0;
  std::size_t most_ = kMost;
  int keeps_since_look_ = 0;
};

// Why an open of a folder failed: a lack of resources is never absence.
OpenFailure FailureOf(int error) {
  if (error == ENAMETOOLONG) return OpenFailure::kPathTooLong;
  OpenFailure lack = LackOf(error);
  return lack != OpenFailure::kNone ? lack : OpenFailure::kNotThere;
}

// Opens the folder `name` in the folder open as `at` (AT_FDCWD: `name` is a
// path in host form) and looks at it (`state`). With a known `expected`
// identity the folder must still have it; `no_follow` opens no link as its
// last component. -1 otherwise or when it cannot be opened, `failure`
// saying why.
int OpenFolderFd(int at, const char* name, const FolderId& expected, bool no_follow,
                 struct stat& state, OpenFailure& failure) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    failure = FailureOf(errno);
    return -1;
  }
  if (fstat(fd, &state) != 0 || (expected.known && !SameIdentity(IdentityOf(state), expected))) {
    close(fd);
    failure = OpenFailure::kNotThere;
    return -1;
  }
  return fd;
}

// A place without a parent: its path, without its trailing '/' (behind one,
// a link would be followed); links followed but for a known identity's last
// component.
int OpenTop(const FolderPlace& place, struct stat& state, OpenFailure& failure) {
  std::string path = HostPath(place.name);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return OpenFolderFd(AT_FDCWD, path.empty() ? "." : path.c_str(), place.id, place.id.known, state,
                      failure);
}

// A place below the folder open as `parent`: its own name, no link followed.
int OpenBelow(int parent, const FolderPlace& place, struct stat& state, OpenFailure& failure) {
  return OpenFolderFd(parent, place.name.c_str(), place.id, true, state, failure);
}

// The descriptor of the folder at `place`, opened through the nearest folder
// above it that is kept, or from the top; null when a step fails. `state`
// is what the folder itself showed.
std::shared_ptr<FolderFd> Reach(const FolderPlace& place, KeptFolders& kept, struct stat& state,
                                OpenFailure& failure) {
  std::vector<const FolderPlace*> steps{&place};  // from the place up
  std::shared_ptr<FolderFd> at;
  for (const FolderPlace* up = place.parent; up != nullptr; up = up->parent) {
    if (up->id.known && (at = kept.Find(up->id)) != nullptr) break;
    steps.push_back(up);
  }
  for (std::size_t k = steps.size(); k-- > 0;) {
    const FolderPlace& step = *steps[k];
    int fd =
        at == nullptr ? OpenTop(step, state, failure) : OpenBelow(at->fd, step, state, failure);
    if (fd < 0) return nullptr;
    at = std::make_shared<FolderFd>(fd);
    // A folder whose identity its parent did not give is kept by the one
    // its opening showed.
    kept.Keep(step.id.known ? step.id : IdentityOf(state), at);
  }
  return at;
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

EntryType TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kFolder;
  if (S_ISLNK(mode)) return EntryType::kLink;
  if (S_ISFIFO(mode)) return EntryType::kFifo;
  if (S_ISSOCK(mode)) return EntryType::kSocket;
  if (S_ISCHR(mode)) return EntryType::kChar;
  if (S_ISBLK(mode)) return EntryType::kBlock;
  return EntryType::kFile;
}

// The target of the link `name` in the folder `dir_fd`, whatever its
// length; false when it cannot be read (it is gone, or no longer a link).
bool ReadLinkAt(int dir_fd, const char* name, std::size_t size_hint, std::string& target) {
  std::size_t room = size_hint + 1 > 256 ? size_hint + 1 : 256;
  for (;;) {
    target.resize(room);
    ssize_t got = readlinkat(dir_fd, name, target.data(), room);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < room) {
      target.resize(static_cast<std::size_t>(got));
      return true;
    }
    room *= 2;  // it may have grown since it was looked at
  }
}

// What `st` says of an entry, a link's target read through `dir_fd`.
bool StateOf(const struct stat& st, int dir_fd, const char* name, SharedDayOffsets& offsets,
             EntryState& state) {
  state.type = TypeOfMode(st.st_mode);
  state.size = state.type == EntryType::kFile ? static_cast<int64_t>(st.st_size) : 0;
  state.mtime = static_cast<int64_t>(st.st_mtime);
  state.date = PackedDateOf(offsets, st.st_mtime);
  state.mode = static_cast<uint32_t>(st.st_mode) & 07777;
  state.owner = static_cast<uint32_t>(st.st_uid);
  state.group = static_cast<uint32_t>(st.st_gid);
  state.has_mode = true;
  state.major = state.minor = 0;
  state.target.clear();
  if (state.type == EntryType::kChar || state.type == EntryType::kBlock) {
    state.major = static_cast<uint32_t>(major(st.st_rdev));
    state.minor = static_cast<uint32_t>(minor(st.st_rdev));
  }
  if (state.type != EntryType::kLink) return true;
  return ReadLinkAt(dir_fd, name, static_cast<std::size_t>(st.st_size), state.target);
}

// An open folder over its listing; its files are opened relative to it.
class PosixFolder : public Folder {
 public:
  PosixFolder(std::shared_ptr<FolderFd> fd, const struct stat& state,
              std::shared_ptr<const PosixListing> listing, SharedDayOffsets& offsets)
      : fd_(std::move(fd)),
        listing_(std::move(listing)),
        offsets_(offsets),
        own_folder_(state.st_uid == kUser),
        identity_(::IdentityOf(state)) {}

  std::size_t Count() const override { return listing_->count; }

  FolderEntry Entry(std::size_t i) const override {
    std::string_view name = listing_->Name(i);
    return {name, KindOfType(listing_->entries[i].type), name[0] == '.' ? kAttrHidden : 0u};
  }

  EntryKind KindOf(std::size_t i) override {
    EntryKind kind = KindOfType(listing_->entries[i].type);
    if (kind != EntryKind::kUnknown) return kind;
    struct stat st;
    if (fstatat(fd_->fd, Name(i), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
    return KindOfMode(st.st_mode);
  }

  bool IsFile(std::size_t i) override {
    struct stat st;
    return fstatat(fd_->fd, Name(i), &st, 0) == 0 && S_ISREG(st.st_mode);
  }

  std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure) override {
    if (listing_->entries[i].type != DT_REG) {
      return AsFile(OpenCarefully(fd_->fd, Name(i), failure), offsets_);
    }
    bool refused = false;
    Opened opened = OpenListedFile(fd_->fd, Name(i), KeepAccessTime(), failure, &refused);
    if (refused) access_time_refused_ = true;
    return AsFile(opened, offsets_);
  }

  // A name that is a link now fails to open (ELOOP) and is not followed.
  std::unique_ptr<BinaryFile> OpenItself(std::size_t i, OpenFailure* failure) override {
    bool refused = false;
    int fd = OpenForReading(fd_->fd, Name(i), kReadFlags | O_NOFOLLOW, KeepAccessTime(), failure,
                            &refused);
    if (refused) access_time_refused_ = true;
    return AsFile(KeepIfRegular(fd), offsets_);
  }

  bool Describe(std::size_t i, EntryState& state) override {
    struct stat st;
    if (fstatat(fd_->fd, Name(i), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return StateOf(st, fd_->fd, Name(i), offsets_, state);
  }

  bool DescribeSelf(EntryState& state) override {
    struct stat st;
    if (fstat(fd_->fd, &st) != 0) return false;
    return StateOf(st, fd_->fd, "", offsets_, state);
  }

  FolderId IdentityOf(std::size_t i) override {
    struct stat st;
    if (fstatat(fd_->fd, Name(i), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return {};
    return ::IdentityOf(st);
  }

  FolderId Identity() const override { return identity_; }

  std::shared_ptr<const FolderListing> Listing() const override {
    return listing_->reusable ? listing_ : nullptr;
  }

 private:
  const char* Name(std::size_t i) const { return listing_->names + listing_->entries[i].name; }

  // Whether to ask to keep a file's access time. The listing does not say
  // whose a file is; the files of a folder are most often its owner's, so
  // the folder's owner decides, and once the host refused a file of the
  // folder, the others are not asked for either.
  bool KeepAccessTime() const { return kUser == 0 || (own_folder_ && !access_time_refused_); }

  std::shared_ptr<FolderFd> fd_;
  std::shared_ptr<const PosixListing> listing_;
  SharedDayOffsets& offsets_;
  bool own_folder_;
  FolderId identity_;
  std::atomic<bool> access_time_refused_{false};
};

// ---- Temporary files ----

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

// A temporary file beside its target, armed for removal on an interruption
// until it is renamed or removed.
class PosixTemporaryFile : public ArmedTemporaryFile {
 public:
  PosixTemporaryFile(FILE* stream, std::string temp, std::string target, int slot)
      : ArmedTemporaryFile(stream, slot), temp_(std::move(temp)), target_(std::move(target)) {}
  ~PosixTemporaryFile() override { Discard(); }

  // On Linux the room is allocated without changing the file's size; the
  // written data then lands in blocks that are there already (ext4 would
  // otherwise allocate them all when the file replaces another).
  void Reserve(int64_t bytes) override {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (bytes <= 0) return;
    reserved_ = fallocate(fileno(Stream()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
#else
    (void)bytes;
#endif
  }

 private:
  void Remove() override { unlink(temp_.c_str()); }

  bool Move(bool replace) override {
    return replace ? std::rename(temp_.c_str(), target_.c_str()) == 0 : RenameNew(temp_, target_);
  }

  // The room reserved beyond what was written is given back (the stream is
  // flushed).
  void BeforeClose() override {
    if (!reserved_) return;
    struct stat st;
    int fd = fileno(Stream());
    if (fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) != 0) {
      // The room stays taken until the file is removed or written again.
    }
  }

  std::string temp_;
  std::string target_;
  bool reserved_ = false;
};

// The permissions a file gets: those of the regular file it replaces (and,
// where the process may, its owner and group; never its set-id bits), else
// those of a newly created file. A link of the target's name is replaced,
// not followed.
void TakePermissions(int fd, const std::string& target, int mode) {
  if (mode >= 0) {
    fchmod(fd, static_cast<mode_t>(mode));
    return;
  }
  struct stat old;
  if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (old.st_uid != kUser) {
      // Someone else's file: the new one is the run's user's, and nobody
      // but that user may write it.
      fchmod(fd, old.st_mode & 0755);
      return;
    }
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Refused (a group the user is no member of any more): the file has
      // the user's group.
    }
    fchmod(fd, old.st_mode & 0777);
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// The temporary file of `target`: a hidden name of its own in the target's
// folder, that only Quillan makes (the X's made unique by mkstemp).
std::string TemporaryName(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + base + kTemporaryMark + "XXXXXX";
}

// A descriptor above the standard streams, so that no write meant for the
// console can reach the file.
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// Creates TARGET.xxxxxx (in the target's folder, since only the last
// component grows) and arms it for removal on an interruption, in one step;
// -1 when it cannot be created, or armed.
int CreateArmed(std::string& temp, int& slot) {
  HoldInterrupts hold;
  int fd = mkstemp(temp.data());
  if (fd < 0) return -1;
  slot = RemoveOnInterrupt(temp.c_str());
  if (slot >= 0) return fd;
  close(fd);
  unlink(temp.c_str());
  return -1;
}

// ---- The run's lock ----

// A lock held on its file, which goes when the lock is given up (removed
// while it is still held, so that no run locks a file about to go). An
// interruption removes the file too, as it removes the run's temporary
// files (`slot`, of RemoveOnInterrupt): the lock itself goes with the
// process.
class PosixRunLock : public RunLock {
 public:
  PosixRunLock(int fd, std::string path, int slot) : fd_(fd), path_(std::move(path)), slot_(slot) {}
  // Held off, so that no interruption removes a lock file that another run
  // made once this one was gone.
  ~PosixRunLock() override {
    HoldInterrupts hold;
    unlink(path_.c_str());
    KeepOnInterrupt(slot_);
    close(fd_);
  }
  PosixRunLock(const PosixRunLock&) = delete;
  PosixRunLock& operator=(const PosixRunLock&) = delete;

 private:
  int fd_;
  std::string path_;
  int slot_;
};

// ---- The host ----

class PosixHost : public Host {
 public:
  std::unique_ptr<Folder> OpenFolder(const FolderPlace& place,
                                     std::shared_ptr<const FolderListing> kept,
                                     OpenFailure* failure) override {
    struct stat state;
    OpenFailure why = OpenFailure::kNone;
    std::shared_ptr<FolderFd> fd = Reach(place, kept_, state, why);
    if (fd == nullptr) {
      if (failure != nullptr) *failure = why;
      return nullptr;
    }
    auto listing = std::dynamic_pointer_cast<const PosixListing>(kept);
    if (listing == nullptr || !listing->reusable || !SameFolderState(listing->state, state)) {
      listing = ReadListing(fd->fd, state, scratch_);
    }
    return std::make_unique<PosixFolder>(std::move(fd), state, std::move(listing), day_offsets_);
  }

  void ForgetFolders() override { kept_.Clear(); }

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path, OpenFailure* failure) override {
    return AsFile(OpenCarefully(AT_FDCWD, HostPath(path).c_str(), failure), day_offsets_);
  }

  // Lines end in a line feed alone whatever `line_ends` says.
  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& target, int mode,
                                                 LineEnds) override {
    std::string host_target = HostPath(target);
    std::string temp = TemporaryName(host_target);
    int slot = -1;
    int fd = CreateArmed(temp, slot);
    if (fd < 0) return nullptr;
    fd = AboveStandardStreams(fd);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    // The stream's own room is an allocation like any other (the armed
    // file goes with the run).
    if (stream == nullptr && errno == ENOMEM) EndOutOfMemory("an output file's stream");
    if (stream == nullptr) {
      if (fd >= 0) close(fd);
      unlink(temp.c_str());
      KeepOnInterrupt(slot);
      return nullptr;
    }
    TakePermissions(fd, host_target, mode);
    return std::make_unique<PosixTemporaryFile>(stream, temp, host_target, slot);
  }

  NameRules FileNameRules() override { return {"/\\:", false, false}; }

  bool Exists(const std::string& path) override {
    struct stat st;
    return lstat(HostPath(path).c_str(), &st) == 0;
  }

  bool RemoveFile(const std::string& path) override { return unlink(HostPath(path).c_str()) == 0; }

  // The lock file is made, locked and armed for removal with the
  // interruptions held off, so that no interruption leaves it. It may be
  // read by all, as a new file may: a run of another user locks it through
  // a descriptor for reading, which is all a lock needs.
  std::unique_ptr<RunLock> LockRun(const std::string& path, bool& held, std::string& why) override {
    std::string name = HostPath(path);
    held = false;
    for (int tries = 0; tries < 100; ++tries) {
      HoldInterrupts hold;
      int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      int error = errno;
      if (fd < 0 && error == EACCES) fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        why = std::strerror(error);
        return nullptr;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
        if (!held) why = std::strerror(errno);
        close(fd);
        return nullptr;
      }
      // The run that held it may have removed the file meanwhile: the lock
      // counts only on the file that has the name now.
      struct stat locked, now;
      if (fstat(fd, &locked) == 0 && stat(name.c_str(), &now) == 0 && SameFile(locked, now)) {
        return std::make_unique<PosixRunLock>(fd, name, RemoveOnInterrupt(name.c_str()));
      }
      close(fd);
    }
    why = "the lock file keeps being replaced";
    return nullptr;
  }

  NameInfo Inspect(const std::string& path) override {
    std::string name = HostPath(path);
    NameInfo info;
    // The folder that holds the name, and the name in it. Trailing '/' go;
    // the system follows a last component they end, and so does this.
    bool followed = false;
    for (; name.size() > 1 && name.back() == '/'; followed = true) name.pop_back();
    std::size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    info.last = slash == std::string::npos ? name : name.substr(slash + 1);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) info.folder = IdentityOf(st);
    if (stat(name.c_str(), &st) == 0) info.target = IdentityOf(st);
    if ((followed ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0) return info;
    info.id = IdentityOf(st);
    info.owner = static_cast<uint32_t>(st.st_uid);
    info.mode = static_cast<uint32_t>(st.st_mode) & 07777;
    if (S_ISREG(st.st_mode)) {
      info.kind = NameInfo::Kind::kFile;
    } else if (S_ISDIR(st.st_mode)) {
      info.kind = NameInfo::Kind::kFolder;
    } else if (S_ISLNK(st.st_mode)) {
      info.kind = NameInfo::Kind::kLink;
    } else if (S_ISFIFO(st.st_mode)) {
      info.kind = NameInfo::Kind::kFifo;
    } else if (S_ISSOCK(st.st_mode)) {
      info.kind = NameInfo::Kind::kSocket;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      info.kind = NameInfo::Kind::kDevice;
    } else {
      info.kind = NameInfo::Kind::kOther;
    }
    return info;
  }

  bool IsRemote(const std::string& path) override {
#if defined(__linux__)
    struct statfs fs;
    std::string name = HostPath(path);
    if (statfs(name.empty() ? "." : name.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969:      // NFS
      case 0x517B:      // SMB
      case 0xFF534D42:  // CIFS
      case 0xFE534D42:  // SMB2
      case 0x01021997:  // 9p
      case 0x5346414F:  // AFS
      case 0x6B414653:  // kAFS
      case 0x00C36400:  // Ceph
      case 0x65735546:  // FUSE
      case 0x564C:      // NCP
      case 0x73757245:  // Coda
      case 0x47504653:  // GPFS
      case 0x0BD00BD0:  // Lustre
        return true;
      default:
        return false;
    }
#else
    (void)path;
    return false;
#endif
  }

  bool LinkTarget(const std::string& path, std::string& target) override {
    std::string name = HostPath(path);
    std::string buffer(256, '\0');
    for (;;) {
      ssize_t length = readlink(name.c_str(), buffer.data(), buffer.size());
      if (length < 0) return false;
      if (static_cast<std::size_t>(length) < buffer.size()) {
        target.assign(buffer.data(), static_cast<std::size_t>(length));
        return true;
      }
      buffer.resize(buffer.size() * 2);  // the target may have been cut short
    }
  }

  CalendarDate LocalDate(int64_t seconds) override { return LocalDateOf(day_offsets_, seconds); }

  CalendarDate Today() override {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
  }

 private:
  KeptFolders kept_;
  SharedDayOffsets day_offsets_;
  ListingScratch scratch_;
};

}  // namespace

Host& RealHost() {
  static PosixHost host;
  return host;
}
