// The file survey: listing the files of a directory for one ending, and
// extracting the version embedded in each file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Appends one found-file record of the directory `dir`; `date` is the packed
// last-write date.
void AddFile(const Dir* dir, std::string_view name, const char* version, int64_t size,
             uint16_t date);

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
};

// Surveys entry `i` of `folder` with the content buffer `buffer`: whether it
// is a regular file (as listed, or for a link or an entry of unknown kind,
// looked up with links followed), and when it can be opened its size and
// date (from the open file) and its version.
SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer);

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
