// Records, the six program-wide lists and the program-wide values.
//
// Every piece of data the audit gathers lives in one of six singly linked
// lists, each with a head (First...) and a tail (Last...) that appending
// moves on. A walk over a list keeps a cursor of its own. All of it lives
// here, in one place, so ResetState() can start a clean run.
//
// Glossary (the name, its role, and the design's word where it had one):
//   Dir             a directory to survey        FirstDir / LastDir;
//                   PathOf(dir) its path
//   Ext             a name ending to survey for  FirstExt / LastExt;
//                   `ending`, such as ".EXE"
//   Product         a product reference file     FirstProd / LastProd
//   FoundFile       a file the survey found      FirstFound / LastFound
//                   (the design's VorhDatei on the found-file list)
//   ExpectedFile    a file [OURFILES] expects    FirstExpected / LastExpected
//                   (the design's VorhDatei on the expected-file list)
//   ReferenceEntry  an entry of a product        FirstReference / LastReference
//                   reference file (the design's AktDatei); an entry of
//                   a path list (path_list.h) also knows its file's path
//   FileDetails     mode, owner, group and digest of a found file, kept
//                   apart (DetailsOf) and made only when a snapshot or a
//                   list needs them
//   ServerTag       the first 8 characters of the server name
//   PageLength      the configured page length less 2
//   DateFormat      the date format: in date.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/folder_place.h"

// One directory to scan: as written in [DIRECTORIES] (no parent, `name` the
// path as written, with a backslash at its end once its subtree is
// expanded), or found by subtree expansion (`parent` the directory it was
// listed in, `name` its own name, `id` the identity it was listed with).
// No record holds a path that grows with the depth.
struct Dir : FolderPlace {
  Dir* next = nullptr;
};

// The path of a directory as the survey reached it, built on demand: as
// written in [DIRECTORIES], or its parent's path, its name and a backslash.
inline std::string PathOf(const Dir& dir) { return PlacePath(dir); }

// One file-name ending to scan for, such as ".EXE" (the search pattern is
// "*" and the ending).
struct Ext {
  std::string ending;
  Ext* next = nullptr;
};

// One product reference file to read (".QLN" already appended).
struct Product {
  std::string name;
  Product* next = nullptr;
};

// What only a snapshot or a list with such fields needs of a found file:
// kept apart from the record (DetailsOf) and made for a file only then, so
// that a plain audit does not pay for it.
struct FileDetails {
  uint32_t mode = 0;  // permission and set-ID bits (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  bool has_mode = false;       // the host gave mode, owner and group
  bool has_digest = false;     // the whole file was read into `digest`
  bool digest_failed = false;  // a digest was wanted, and the file could not be read in full
  uint8_t digest[32] = {};     // SHA-256 of the content
};

// A file the survey found.
struct FoundFile {
  std::string name;          // bare name, no directory, stored whole
  const Dir* dir = nullptr;  // the directory it was found in
  int64_t size = 0;          // bytes
  int64_t mtime = 0;         // last write, seconds since 1970-01-01 00:00:00 UTC
  uint16_t date = 0;         // the local date of `mtime` as the host packs it (platform.h)
  char version[5] = {};      // exactly 4 characters, blank-padded; four blanks for none
  FoundFile* next = nullptr;

  // The design's date fields, from the packed date.
  int16_t day() const { return static_cast<int16_t>(date & 0x1F); }
  int16_t month() const { return static_cast<int16_t>((date >> 5) & 0x0F); }
  int16_t year() const { return static_cast<int16_t>((date >> 9) + 80); }  // since 1900
};

// A file [OURFILES] expects: the same fields, but the version stands as
// written (not padded), so "1.2" never equals a found "1.2 ".
struct ExpectedFile {
  std::string name;
  int64_t size = 0;
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;      // as written: a three-digit year for 2000 on
  char version[5] = {};  // as written, up to 4 characters
  ExpectedFile* next = nullptr;
};

// What an entry of a path list holds beyond a design-format entry.
struct ListedFile {
  std::string line;   // the [DIRECTORIES] line its folder came from, normalised
  std::string below;  // the path below it: folders built by subtree expansion, then the name
  std::string path;   // the whole path, normalised: what found files are matched by
  int64_t mtime = 0;  // seconds since 1970-01-01 00:00:00 UTC
  bool has_digest = false;
  bool has_mode = false;
  uint8_t digest[32] = {};
  uint32_t mode = 0;  // permission and set-ID bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

// One entry of a product reference file.
struct ReferenceEntry {
  std::string name;  // for an entry of a path list, the last part of its path
  int64_t size = 0;
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;
  char version[5] = {};                // always blank-padded to 4 characters
  char product[9] = {};                // product tag, may be empty
  std::unique_ptr<ListedFile> listed;  // an entry of a path list: its path and further fields
  ReferenceEntry* next = nullptr;
};

// The six lists.
extern Dir* FirstDir;
extern Dir* LastDir;
extern Ext* FirstExt;
extern Ext* LastExt;
extern Product* FirstProd;
extern Product* LastProd;
extern FoundFile* FirstFound;  // files found on disk
extern FoundFile* LastFound;
extern ExpectedFile* FirstExpected;  // files expected by [OURFILES]
extern ExpectedFile* LastExpected;
extern ReferenceEntry* FirstReference;  // reference entries of all product files
extern ReferenceEntry* LastReference;

// The program-wide values.
extern char ServerTag[9];  // first 8 characters of the command-line argument
// The page length less 2 when the configuration sets none (a page of 65 lines).
constexpr int16_t kDefaultPageLength = 63;
extern int16_t PageLength;  // configured page length minus 2

// Asks for the record `r` ahead of its use: the records of a sorted list lie
// all over memory, and a walk that waits for each in turn waits for memory
// at every record. A walk by array asks this many records ahead.
constexpr std::size_t kRecordsAhead = 16;
template <typename Record>
void RecordAhead(const Record* r) {
#if defined(__GNUC__)
  __builtin_prefetch(r);
  __builtin_prefetch(reinterpret_cast<const char*>(r) + sizeof(Record) - 1);
#else
  (void)r;
#endif
}

// Appending: allocate a record of the list's type, link it behind the tail
// and make it the tail. An allocation failure ends the run (OutOfMemory).
Dir* AppendDir();
Ext* AppendExt();
Product* AppendProduct();
FoundFile* AppendFound();
// The number of records on the found-file list.
std::size_t FoundCount();
ExpectedFile* AppendExpected();
ReferenceEntry* AppendReference();

// The details of a found file: made (empty) once by NewDetails, looked up by
// DetailsOf (null for a file that has none). They go with ReleaseFound().
FileDetails& NewDetails(const FoundFile& file);
const FileDetails* DetailsOf(const FoundFile& file);

// Stable sort by name (bytes compared as unsigned values, like strcmp).
// The list is relinked in place and `head` gets the new first record; the
// tail is left alone (nothing is appended after a sort). It takes 16 bytes a
// record while it sorts.
void SortFound(FoundFile*& head);
// A program-wide list from `head` on as its last sort left it, as an array
// (8 bytes a record), handed over once: empty when `head` is not where that
// sort left the list, or the list has been released or (the found files)
// grown since.
std::vector<const FoundFile*> TakeSortedFound(const FoundFile* head);
std::vector<const ExpectedFile*> TakeSortedExpected(const ExpectedFile* head);
std::vector<const ReferenceEntry*> TakeSortedReferences(const ReferenceEntry* head);
void SortExpected(ExpectedFile*& head);
void SortReferences(ReferenceEntry*& head);

// Releasing, record by record, without recursion. Head and tail become null.
void ReleaseDirs();
void ReleaseExts();
void ReleaseProducts();
// Releases the first product record and moves the head on to the next: the
// products are released as they are read.
void ReleaseFirstProduct();
void ReleaseFound();
void ReleaseExpected();
void ReleaseReferences();

// What the readers of lists say about them (entries they leave out) goes to
// standard error, unless the thread reading keeps it: lists read on a worker
// while the main thread goes on keep what they say, for the main thread to
// write out in order later.
void SayAboutList(const std::string& text);
// Keeps what this thread's readers say in `kept` (null: standard error).
void KeepListMessages(std::string* kept);

// Releases every list and restores every program-wide value to its start
// value: also the listings kept for the survey (listing_cache.h), the run's
// workers (the pointer; the driver owns them) and every injected fault.
void ResetState();

// Injected faults, for tests: every kind of allocation a test can make fail,
// in one place. InjectFault(kind, n) with n > 0 makes the n-th allocation of
// that kind from now on fail; 0 makes none fail. Any thread may ask.
enum class Fault {
  kRecord,       // a record of a list: the run ends out of memory
  kWorkerJob,    // what a worker needs for one folder or batch of the survey
  kWorkerStart,  // a worker thread: it is not started
};
void InjectFault(Fault kind, long n);
// True if this allocation of `kind` is the one to fail (counting it).
bool FaultNow(Fault kind);
