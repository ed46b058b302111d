// The survey of one entry of a folder: whether it is a file, its size,
// date and embedded version, and what a snapshot or a path list asks for
// beyond them; the found-file record it becomes, and the progress dots.
// The survey of the whole run (survey.h) calls these on its workers and on
// its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/console.h"
#include "host/host.h"
#include "inputs/package_db.h"
#include "records/store.h"

// ---- What the survey gathers beyond size, date and version ----

// A snapshot of the new format and path lists with modes or digests need
// more of a file; without them nothing more is read or kept.
struct SurveyDetails {
  bool details = false;      // keep mode, owner and group (and digests) of every file
  bool all_digests = false;  // the SHA-256 of every file
  // Else the SHA-256 of the files whose path (MatchPath) is one of these.
  const std::unordered_set<std::string>* digest_paths = nullptr;
  // The version resource of every PE image (a full survey).
  bool resources = false;
  // --packages: the database of what installed which file, and the folder
  // whose package database it is (the ROOT of --package-root, absolute),
  // taken off a file's absolute path to find it there.
  const PackageDatabase* packages = nullptr;
  std::string_view package_root;
};

// What the survey makes of one entry of a folder that matched an ending.
struct SurveyedEntry {
  enum Result {
    kNoFile,       // not a regular file: the search does not return it
    kUnreadable,   // a file that cannot be opened: returned, but left out
    kRead,         // opened: `info` and `version` hold its data
    kNoResources,  // a file that could not be opened for want of resources now
  } result = kNoFile;
  OpenFailure lacked = OpenFailure::kNone;  // for kNoResources, what it lacked
  FileInfo info;
  char version[5] = {};
  bool has_details = false;  // SurveyDetails asked for them: `details` holds them
  FileDetails details;
  EntryType type = EntryType::kFile;  // a full survey's entries are of every type
  bool has_special = false;           // a link's target or a device's numbers
  SpecialDetails special;
  bool has_provenance = false;  // a version resource, or packages that installed it
  ProvenanceDetails provenance;
  int64_t bytes_read = 0;      // what the reads of the file brought, for the version and digest
  int64_t bytes_digested = 0;  // what went into its digest, holes included
};

// Surveys entry `i` of `folder` (a folder of `dir`) with the content buffer
// `buffer` (NewContentBuffer, whole_read.h): whether it is a regular file
// (as listed, or for a link or an entry of unknown kind, looked up with
// links followed), and when it can be opened its size and date (from the
// open file), its version, and what `wanted` asks for. A file whose digest
// is asked for is read once, in full, in large reads, for the version and
// the digest alike.
// `package_folder` is the folder's path as the package database names it
// ('/' at its end), with --packages; empty otherwise, and for a folder
// outside the database's ROOT.
SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir,
                          const SurveyDetails& wanted, std::string_view package_folder = {});

// The same in a full survey: the entry as it is, its links not followed.
// A regular file is read as above (one that cannot be opened is still an
// entry, with what its folder says of it); any other entry is described,
// never opened. kNoFile only for an entry that is gone.
SurveyedEntry SurveyWholeEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir,
                               const SurveyDetails& wanted, std::string_view package_folder = {});

// The folder `dir` as the package database of `wanted` names it ('/' at its
// end): its absolute path (`current` the current folder's) with the ROOT
// taken off; empty when there is no database or the folder lies outside.
std::string PackageFolder(const SurveyDetails& wanted, const Dir& dir, const std::string& current,
                          bool windows);

// A full survey's entry for a [DIRECTORIES] line's folder itself.
SurveyedEntry SurveyFolderItself(Folder& folder, const SurveyDetails& wanted);

// Appends the found-file record of the entry `name` of the directory `dir`
// with what its survey gave; a digest that could not be taken is said so.
void AddFile(RecordStore& store, Console& console, const Dir* dir, std::string&& name,
             const SurveyedEntry& surveyed);

// The progress of one directory/ending pair: after every entry of find next
// (not the first), whether or not it could be read, the counter goes up,
// and every 16th time a dot goes to standard error.
class PairProgress {
 public:
  explicit PairProgress(Console& console) : console_(&console) {}
  void Counted();

 private:
  Console* console_;
  bool first_ = true;
  long counter_ = 0;
};
