// The survey of one entry of a folder: whether it is a file, and the version
// embedded in it; the found-file records and the progress dots. The survey
// of the whole run (survey_run.h) calls these on its workers and its own
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/host.h"
#include "records/lists.h"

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
void AddFile(const Dir* dir, std::string&& name, const SurveyedEntry& surveyed);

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
    kNoFile,       // not a regular file: the search does not return it
    kUnreadable,   // a file that cannot be opened: returned, but left out
    kRead,         // opened: `info` and `version` hold its data
    kNoResources,  // a file that could not be opened for want of resources now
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
