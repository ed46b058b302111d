// The host: the only code that touches the file system and the clock.
//
// Everything else sees DOS-style directory entries (name, attribute bits,
// size, packed date) and a few file services. Paths are kept as the program
// builds them; the host turns every '\' into '/' before it calls the system.
// Tests replace the host with a substitute through SetHost().
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Attribute bits of a directory entry and of a search mask.
constexpr unsigned kAttrReadOnly = 0x01;
constexpr unsigned kAttrHidden = 0x02;
constexpr unsigned kAttrSystem = 0x04;
constexpr unsigned kAttrVolume = 0x08;
constexpr unsigned kAttrDirectory = 0x10;
constexpr unsigned kAttrArchive = 0x20;

// The mask of the file search: ordinary files, hidden, system and read-only
// ones included, never directories.
constexpr unsigned kFileMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The identity the host gives a folder (device and inode on POSIX): two
// folders with the same identity are the same folder. `known` is false where
// the host gave none.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
};

struct DirEntry {
  std::string name;     // as the host stores it, no case change, no length limit
  unsigned attrib = 0;  // kAttr... bits
  int64_t size = 0;     // bytes
  uint16_t date = 0;    // packed: bits 0-4 day, 5-8 month, 9-15 years since 1980
  FolderId id;          // directory searches: the identity of a directory entry
};

// One find-first/find-next sequence. The first call to Next() is find first.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // Fills `entry` with the next entry and returns true, or returns false when
  // there are no more.
  virtual bool Next(DirEntry& entry) = 0;
};

// A file opened for reading in binary mode.
class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // Reads up to `count` bytes at `offset`; returns the number read, fewer only
  // at the end of the file or on a read error.
  virtual std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) = 0;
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

  // Directory search. `pattern` is a directory path followed by a wildcard
  // name ('*' and '?', ASCII case ignored); `mask` holds kAttrDirectory for a
  // search that also returns directories. A directory that cannot be opened
  // yields a search with no entries.
  //
  // File search (no kAttrDirectory): regular files only, symbolic links to
  // files followed, hidden files included; no directories, dangling links,
  // FIFOs, sockets or devices.
  //
  // Directory search: directories (with kAttrDirectory, "." and ".." among
  // them, hidden ones left out) and other entries (without it; a symbolic
  // link to a directory is one of these). Only names, attributes and, for
  // directories, their identities are meaningful: size and date are not
  // looked up.
  //
  // `expected`, when known, is the identity the folder had when it was
  // listed in its parent: the folder is then searched only if it still has
  // it, and never through a symbolic link as its last component; otherwise
  // the search has no entries. An unknown `expected` searches the folder the
  // path leads to, links followed.
  virtual std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask,
                                          const FolderId& expected) = 0;

  // Opens a regular file for reading (surveyed files, the configuration, the
  // product reference files); null when it cannot be opened or is not (or no
  // longer) a regular file. Never opens a device and never blocks on a FIFO.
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
