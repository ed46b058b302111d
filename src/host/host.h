// The host: the only code that touches the file system and the clock.
//
// Everything else sees folders with their listings (names, kinds, hidden and
// system attributes), files opened for reading with their size, packed
// date, time in seconds and (POSIX) mode, owner and group, and a few file
// services. Paths are kept as the program builds them;
// the host turns every '\' into '/' before it calls the system. A folder
// found in another one is named by its place (folder_place.h): its parent
// and its own name, which the host takes as it stands. The run is handed
// its host (RealHost(), or a test's substitute).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/folder_place.h"

// Attribute bits of a folder entry.
constexpr unsigned kAttrHidden = 0x02;
constexpr unsigned kAttrSystem = 0x04;

// What a folder's listing says an entry is, before anyone looks closer.
enum class EntryKind : uint8_t {
  kFile,       // a regular file
  kDirectory,  // a folder (never one reached through a link)
  kLink,       // a symbolic link, to whatever it leads
  kOther,      // a FIFO, a socket, a device
  kUnknown,    // the listing does not say
};

// One entry of a folder's listing, as the host stores it: no case change, no
// length limit. The name stays valid as long as its folder is open.
struct FolderEntry {
  std::string_view name;
  EntryKind kind = EntryKind::kUnknown;
  unsigned attrib = 0;  // kAttrHidden, kAttrSystem
};

// The size and last-write date of a file, as the host had them when the file
// was opened; the date packed: bits 0-4 day, 5-8 month, 9-15 years since 1980.
// `mtime` is the last write in seconds since 1970-01-01 00:00:00 UTC; a host
// that knows permission bits (POSIX) gives them, the owner and the group.
struct FileInfo {
  int64_t size = 0;
  uint16_t date = 0;
  int64_t mtime = 0;
  uint32_t mode = 0;  // permission and set-ID bits (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  bool has_mode = false;
};

// What an entry is in itself, its links not followed: its type, its last
// write (as FileInfo gives it: seconds and the packed local date) and, on
// hosts that have them, its permission bits, owner and group; for a link,
// its target as the link holds it, and for a device, its numbers.
struct EntryState {
  EntryType type = EntryType::kFile;
  int64_t size = 0;  // of a regular file
  int64_t mtime = 0;
  uint16_t date = 0;
  uint32_t mode = 0;  // permission and set-ID bits (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  bool has_mode = false;
  uint32_t major = 0;  // of a device
  uint32_t minor = 0;
  std::string target;  // of a link
};

// Why a folder or file could not be opened, where the caller asks. A file's
// opening (Folder::Open, Host::OpenBinary) tells only a lack of resources.
// A lack of resources is never absence: what lacked them is tried again.
enum class OpenFailure : uint8_t {
  kNone,
  kNotThere,     // absent, not a folder, or no longer the folder it was listed as
  kPathTooLong,  // the host cannot reach a path that long
  kNoHandles,    // no file descriptor or handle to be had now
  kNoResources,  // no kernel memory or buffers now
  kDenied,       // there, but the run may not read it
};

// True if `failure` is a lack of resources (kNoHandles, kNoResources).
inline bool LacksResources(OpenFailure failure) {
  return failure == OpenFailure::kNoHandles || failure == OpenFailure::kNoResources;
}

// A file opened for reading in binary mode.
class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // Reads up to `count` bytes at `offset`; returns the number read, fewer only
  // at the end of the file or on a read error.
  virtual std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) = 0;
  // Size and date of the open file.
  virtual FileInfo Info() = 0;
  // The next stretch [start, stop) at `offset` or later, before `end`, that
  // may hold bytes other than zero: from `offset` to `start` the file holds
  // only zero bytes (a hole of a sparse file). {end, end} when no such
  // stretch follows. Hosts that know of no holes answer {offset, end}.
  struct Extent {
    int64_t start;
    int64_t stop;
  };
  virtual Extent DataAt(int64_t offset, int64_t end) { return {offset, end}; }
  // True once a read failed rather than met the end of the file (ReadAt
  // gave fewer bytes for an error of the device, say), with the system's
  // reason in `why`.
  virtual bool ReadFailed(std::string& why) const {
    (void)why;
    return false;
  }
};

// A folder's listing as one read gave it, kept by the listing cache
// (listing_cache.h) for a later opening of the same folder; what it holds is
// the host's own.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
};

// An open folder with its listing, read once when it was opened, "." and
// ".." left out. Its entries are numbered in the host's order. All calls but
// the destructor may come from several threads at once.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual std::size_t Count() const = 0;
  virtual FolderEntry Entry(std::size_t i) const = 0;
  // The kind of entry `i`, an unknown one looked up (links not followed).
  virtual EntryKind KindOf(std::size_t i) = 0;
  // True if entry `i` is a regular file now, links followed: for the
  // entries a listing cannot vouch for (links, unknown kinds) and those
  // whose open failed.
  virtual bool IsFile(std::size_t i) = 0;
  // Opens entry `i` for reading: a regular file, or what a link to a regular
  // file leads to; null otherwise or when it cannot be opened, and then
  // `failure` (unless null) says whether it was for want of resources
  // (kNone otherwise). Never opens a device and never blocks on a FIFO.
  virtual std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure = nullptr) = 0;
  // Opens entry `i` for reading only if it is a regular file itself: a
  // link is never followed, whatever it leads to. Null otherwise, with
  // `failure` as for Open.
  virtual std::unique_ptr<BinaryFile> OpenItself(std::size_t i, OpenFailure* failure = nullptr) {
    return KindOf(i) == EntryKind::kFile ? Open(i, failure) : nullptr;
  }
  // What entry `i` is in itself (EntryState), looked at now; false when it
  // is gone or cannot be looked at. Hosts that cannot tell say false.
  virtual bool Describe(std::size_t i, EntryState& state) {
    (void)i;
    (void)state;
    return false;
  }
  // The same of the folder itself.
  virtual bool DescribeSelf(EntryState& state) {
    (void)state;
    return false;
  }
  // The identity of directory entry `i` as this folder sees it now, so that
  // opening it later finds this very folder or nothing.
  virtual FolderId IdentityOf(std::size_t i) = 0;
  // The identity of this folder as it was opened, where the host learns it
  // by opening it (POSIX: the open folder's stat); unknown where it does
  // not. Where it is known, the identities of the folders below it are
  // taken as each is opened, not looked up one by one here.
  virtual FolderId Identity() const { return {}; }
  // The listing, for a later opening of the same folder to use instead of
  // a read of its own: null unless it was read whole and any later change
  // of the folder's entries is bound to show when the folder is opened
  // again (hosts that cannot tell keep none).
  virtual std::shared_ptr<const FolderListing> Listing() const { return nullptr; }
};

// The host's part of an atomic file (atomic_file.h): a temporary file in the
// folder of its target, under a free name, that an interruption removes
// from the moment it exists until it has been renamed. Destroying it closes
// its stream if it is still open and removes the file unless Rename()
// succeeded.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;
  // The stream it is written through, until Close().
  virtual FILE* Stream() = 0;
  // The room the file is likely to take, taken on the disk at once where
  // the host can, so that it need not be found for the written data when
  // the file is renamed over an earlier one; what is not written is given
  // back at Close(). Only a hint: where it cannot be taken, nothing changes.
  virtual void Reserve(int64_t bytes) { (void)bytes; }
  // Closes the stream (flushed by the caller); false when the close failed.
  virtual bool Close() = 0;
  // After Close(): gives the file its target's name. With `replace`, an
  // earlier file of that name is replaced (a link of that name too, never
  // written through); without it, a name that is taken is left as it is and
  // the answer is false. False when the rename failed; the file is then
  // still the temporary one.
  virtual bool Rename(bool replace) = 0;
};

// How the lines of a temporary file end: in the host's line end (CR LF on
// Windows), or in a line feed alone on every host, for a format that asks
// for it.
enum class LineEnds : uint8_t { kHost, kLineFeed };

// What a name is as the host sees it now, its last component not followed
// (unless a separator ends the name: then it is, as the system follows it).
struct NameInfo {
  enum class Kind : uint8_t { kNone, kFile, kFolder, kLink, kFifo, kSocket, kDevice, kOther };
  Kind kind = Kind::kNone;  // kNone: nothing has the name
  FolderId id;              // of what the name is (a link itself), unless kNone
  FolderId target;          // of what it leads to, links followed; unknown when nothing
  FolderId folder;          // of the folder that holds the name, links followed; unknown
                            // when there is no such folder
  std::string last;         // the name's last component
  uint32_t owner = 0;       // the owner of what the name is (hosts with owners)
  uint32_t mode = 0;        // its permission bits (hosts with them)
};

// The lock of a run's folder, held while it lives (released by the system
// should the process die).
class RunLock {
 public:
  virtual ~RunLock() = default;
};

// What this host allows in a name that becomes the name of a file (the
// server name, a snapshot's name).
struct NameRules {
  // The characters such a name must not hold, besides control characters.
  std::string_view refused;
  // True if a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9) names
  // the device wherever it stands, whatever its ending.
  bool device_names = false;
  // True if paths are spelt as on Windows: '\' separates too, drive
  // letters and UNC names start them, and the case of ASCII letters does
  // not tell names apart.
  bool windows_paths = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // Opens the folder at `place` and reads its listing; null when it cannot
  // be opened, and then `failure` (unless null) says why: a folder that
  // could not be opened for want of resources (kNoHandles, kNoResources)
  // may be there, and is worth another try. A folder with a known identity
  // is opened only if it still has it, and never through a symbolic link
  // as its last component; a folder below a parent is opened through its
  // parent (the host keeps a few folders open for that and opens a parent
  // again from a kept folder above it where it must). A place without a
  // parent and without a known identity opens the folder its path leads
  // to, links followed. `kept`, when not null, is the Listing()
  // of an earlier opening of the same place: the host takes it instead of
  // reading the folder again if the folder shows no change since.
  virtual std::unique_ptr<Folder> OpenFolder(const FolderPlace& place,
                                             std::shared_ptr<const FolderListing> kept,
                                             OpenFailure* failure) = 0;
  // Closes the folders the host keeps open between openings (at the end of
  // a survey, or to give their descriptors back to work that lacked them);
  // the next opening opens what it needs again.
  virtual void ForgetFolders() {}

  // Opens a regular file for reading (the configuration, the product
  // reference files, a file named by its path); null when it cannot be
  // opened or is not (or no longer) a regular file, and then `failure`
  // (unless null) says whether it was for want of resources. Never opens a
  // device and never blocks on a FIFO.
  virtual std::unique_ptr<BinaryFile> OpenBinary(const std::string& path,
                                                 OpenFailure* failure = nullptr) = 0;

  // Creates a temporary file in the folder of `target` (a path relative to
  // the current folder or absolute), named by TemporaryPrefix and six
  // characters that make it unique, with the permissions the target is to
  // have: on hosts that have them, `mode` when it is not negative; else
  // those of the regular file it will replace when that is the run's
  // user's (with its group where the user may give it; never its set-id
  // bits), or those of the file it replaces less the group's and others'
  // right to write when it is another's (the new file is the run's user's
  // either way); else those of a new file. Its lines end as `line_ends`
  // says. Null when it cannot be created, or when kArmedFiles (process.h)
  // are armed already.
  virtual std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& target, int mode = -1,
                                                         LineEnds line_ends = LineEnds::kHost) = 0;

  // Removes the file `path` (a temporary file a run left); false when it
  // could not be removed.
  virtual bool RemoveFile(const std::string& path) = 0;

  // Locks the run's folder through the file `path` in it, made for the lock
  // and removed when the lock is given up. Null when another process holds
  // it (then `held` is true) or the file cannot be made (`why` says why).
  virtual std::unique_ptr<RunLock> LockRun(const std::string& path, bool& held,
                                           std::string& why) = 0;

  // The rules for names that become file names on this host.
  virtual NameRules FileNameRules() = 0;

  // Today's local date.
  virtual CalendarDate Today() = 0;

  // The local date of the time `seconds` (since 1970-01-01 00:00:00 UTC),
  // under the time-zone rules in force then, in any year (its UTC date where
  // the host's calendar cannot tell).
  virtual CalendarDate LocalDate(int64_t seconds) = 0;

  // True if anything (a file, a folder, a link) has the name `path`.
  virtual bool Exists(const std::string& path) = 0;

  // What the name `path` is (NameInfo). Hosts that cannot tell say
  // kNone for a name nothing has and kOther for the rest.
  virtual NameInfo Inspect(const std::string& path) {
    NameInfo info;
    info.kind = Exists(path) ? NameInfo::Kind::kOther : NameInfo::Kind::kNone;
    return info;
  }

  // True if the folder at `path` lies on a network or FUSE file system,
  // where every request waits for a server: more requests in flight pay.
  virtual bool IsRemote(const std::string& path) {
    (void)path;
    return false;
  }

  // The target of the symbolic link `path` as the link holds it (relative
  // to the link's folder or absolute); false when `path` is no link or its
  // target cannot be read. The Windows host keeps this default: a POSIX
  // root it reaches (a share) shows its links as what they lead to.
  virtual bool LinkTarget(const std::string& path, std::string& target) {
    (void)path;
    (void)target;
    return false;
  }

  // The local time now (the start of a run).
  virtual LocalTime Now();
  // Seconds on a clock that only ever goes forward, from a start of its
  // own: the time between two readings (a run's duration).
  virtual double SteadySeconds();
  // Makes `path` the current folder; false with the reason in `why` when it
  // does not exist or cannot be entered.
  virtual bool EnterFolder(const std::string& path, std::string& why);
  // The absolute path of the current folder, in UTF-8 with '/' between
  // folders ("" when it cannot be told).
  virtual std::string CurrentFolder();
  // The value of the environment variable `name`; nothing when it is not
  // set.
  virtual std::optional<std::string> EnvironmentVariable(const char* name);
};

// The folder at `path` (a place without a parent), read anew; null when it
// cannot be opened.
std::unique_ptr<Folder> OpenFolderAt(Host& host, const std::string& path, const FolderId& id = {});

// What a temporary file's name holds after the target's own name: the
// temporary file of FOLDER/NAME is FOLDER/.NAME.quillan-XXXXXX.
constexpr char kTemporaryMark[] = ".quillan-";

// The temporary files of `target` that a run left (killed before it could
// remove them), as paths: the names of the form above, regular files, in
// the target's folder.
std::vector<std::string> LeftTemporaries(Host& host, const std::string& target);

// The resource an open lacked, as a message names it.
const char* ResourceName(OpenFailure failure);

// The real host of this system: one for the process, as the system is.
Host& RealHost();
