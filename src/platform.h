// The host: the only code that touches the file system and the clock.
//
// Everything else sees folders with their listings (names, kinds, hidden and
// system attributes), files opened for reading with their size, packed date,
// time in seconds and (POSIX) mode, owner and group, and a few file
// services. Paths are kept as the program builds them; the host turns every
// '\' into '/' before it calls the system. Tests replace the host with a
// substitute through SetHost().
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "folder_id.h"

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
  // file leads to; null otherwise or when it cannot be opened. Never opens a
  // device and never blocks on a FIFO.
  virtual std::unique_ptr<BinaryFile> Open(std::size_t i) = 0;
  // The identity of directory entry `i` as this folder sees it now, so that
  // opening it later finds this very folder or nothing.
  virtual FolderId IdentityOf(std::size_t i) = 0;
};

// The report file while it is written: a temporary file that becomes the
// report only when Commit() succeeds. Destroying it uncommitted removes it.
class ReportFile {
 public:
  virtual ~ReportFile() = default;
  virtual FILE* Stream() = 0;
  // Flushes and closes the stream and renames the file to its final name.
  // False when a write, the close or the rename failed; the temporary file is
  // then removed and an earlier report of that name is left as it was.
  virtual bool Commit() = 0;
  // Commit() that never replaces: false also when a file of the final name
  // is there (then left as it was).
  virtual bool CommitNew() = 0;
};

struct CalendarDate {
  int day = 0;
  int month = 0;
  int year = 0;  // full calendar year
};

class Host {
 public:
  virtual ~Host() = default;

  // Opens the folder at `path` and reads its listing; null when it cannot
  // be opened. `expected`, when known, is the identity the folder had when
  // it was listed in its parent: the folder is then opened only if it still
  // has it, and never through a symbolic link as its last component. An
  // unknown `expected` opens the folder the path leads to, links followed.
  // `again` says the folder will be opened once more later in the run
  // (subtree expansion lists the folders the survey reads afterwards): the
  // host may keep what it read for that opening, if the folder shows no
  // change by then.
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& path, const FolderId& expected,
                                             bool again) = 0;

  // Opens a regular file for reading (the configuration, the product
  // reference files, a file named by its path); null when it cannot be
  // opened or is not (or no longer) a regular file. Never opens a device and
  // never blocks on a FIFO.
  virtual std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) = 0;

  // Creates a temporary file beside `name` in the current folder that becomes
  // `name` on Commit(); null when it cannot be created.
  virtual std::unique_ptr<ReportFile> CreateReport(const std::string& name) = 0;

  // Today's local date.
  virtual CalendarDate Today() = 0;

  // True if anything (a file, a folder, a link) has the name `path`.
  virtual bool Exists(const std::string& path) = 0;
};

// The host in use: the real one unless a test has set a substitute.
Host& TheHost();
// Installs a substitute host; null restores the real one.
void SetHost(Host* host);
// The real host of this system.
Host& RealHost();
