// The survey of one entry of a folder: whether it is a file, and the version
// embedded in it; the found-file records and the progress dots. The survey
// of the whole run (survey_run.h) calls these on its workers and its own
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lists.h"
#include "platform.h"

// Appends one found-file record of the directory `dir`; `date` is the packed
// last-write date.
void AddFile(const Dir* dir, std::string_view name, const char* version, int64_t size,
             uint16_t date);
void AddFile(const Dir* dir, std::string&& name, const char* version, int64_t size, uint16_t date);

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
    kNoFile,       // not a regular file: the search does not return it
    kUnreadable,   // a file that cannot be opened: returned, but left out
    kRead,         // opened: `info` and `version` hold its data
    kNoResources,  // a file that could not be opened for want of resources now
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
