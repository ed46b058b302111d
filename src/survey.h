// The file survey: listing the files of a directory for one ending, and
// extracting the version embedded in each file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "lists.h"
#include "platform.h"
#include "wildcard.h"

// Surveys `dirpath` for names ending in `ending` and appends one found-file
// record per file that could be opened. A known `id` (from subtree
// expansion) is the identity the folder must still have.
void ScanDir(const std::string& dirpath, const std::string& ending, const FolderId& id = {});

// The same on a folder already open, for the names that `pattern` ("*" and
// the ending) matches.
void ScanFolder(Folder& folder, const NamePattern& pattern, const Dir* dir = nullptr);

// ---- What the survey gathers beyond size, date and version ----

// A snapshot of the new format and path lists with modes or digests need
// more of a file; without them nothing more is read or kept.
struct SurveyDetails {
  bool details = false;      // keep mode, owner and group (and digests) of every file
  bool all_digests = false;  // the SHA-256 of every file
  // Else the SHA-256 of the files whose path (MatchPath) is one of these.
  const std::unordered_set<std::string>* digest_paths = nullptr;
};

// Sets what the surveys from now on gather (the default: nothing more).
void SetSurveyDetails(const SurveyDetails& details);

struct SurveyedEntry;

// Appends one found-file record of the directory `dir` with what the survey
// of its entry gave.
void AddFile(const Dir* dir, std::string_view name, const SurveyedEntry& surveyed);

// Reads the version embedded in the file at `path` into `version` (exactly 4
// characters, blank-padded; four blanks when there is none), `size` being
// the size its directory entry gave. False when the file cannot be opened.
bool GetVersion(const std::string& path, int64_t size, char version[5]);

// ---- The parts of a survey, for surveys that share them out ----

// The content buffer of the version search: one for each thread that
// searches. Null data when it could not be allocated.
class ContentBuffer {
 public:
  ContentBuffer();
  char* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

// What the survey makes of one entry of a folder that matched an ending.
struct SurveyedEntry {
  enum Result {
    kNoFile,      // not a regular file: the search does not return it
    kUnreadable,  // a file that cannot be opened: returned, but left out
    kRead,        // opened: `info` and `version` hold its data
  } result = kNoFile;
  FileInfo info;
  char version[5] = {};
  bool has_details = false;  // SurveyDetails asked for them: `details` holds them
  FileDetails details;
};

// Surveys entry `i` of `folder` (a folder of `dir`) with the content buffer
// `buffer`: whether it is a regular file (as listed, or for a link or an
// entry of unknown kind, looked up with links followed), and when it can be
// opened its size and date (from the open file), its version, and what
// SurveyDetails asks for (a digest read in full in large reads).
SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir);

// The progress of one directory/ending pair: after every entry of find next
// (not the first), whether or not it could be read, the counter goes up,
// and every 16th time a dot goes to standard error.
class PairProgress {
 public:
  void Counted();

 private:
  bool first_ = true;
  long counter_ = 0;
};
