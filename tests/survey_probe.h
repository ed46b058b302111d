// The survey of one folder, and the version search of one file, through the
// program's own entry points: the run's survey (SurveyAll) over a directory
// list of one, and the survey of one folder entry (SurveyEntry). Also the
// expansion of subtrees on their own, as a survey would expand them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basics/folder_place.h"
#include "context.h"
#include "survey/entry.h"
#include "survey/survey.h"

// Surveys `dirpath` for names ending in `ending`, as a run whose only
// directory and ending they are: the found-file records are appended to
// the run's store, its directory list is left as it was, the dots go to
// its console. A known `id` is the identity the folder must still have.
// `details` is what the survey gathers beyond size, date and version.
// What the survey gives besides the records.
SurveyResult ScanDir(Context& run, const std::string& dirpath, const std::string& ending,
                     const FolderId& id = {}, const SurveyDetails& details = {});

// The version the survey reads from the file at `path` when its size is
// `size` (as the open file tells it: a file that shrank or grew after that
// is read as it is now), through `host`. False when the file cannot be
// opened.
bool GetVersion(Host& host, const std::string& path, int64_t size, char version[5]);

// The same with the file's SHA-256 asked for, as a snapshot with digests
// asks: the version and the digest (in lowercase hex, empty when the file
// could not be read in full) from the survey's one read of the file.
bool GetVersionAndDigest(Host& host, const std::string& path, int64_t size, char version[5],
                         std::string& digest);

// Expands the subtrees of `roots` (records of the run's directory list) one
// after the other, on the run's workers, each one's records right behind
// its root's own.
void ExpandSubtrees(Context& run, std::vector<Dir*> roots);
// The same for one root.
void AddSubDirs(Context& run, Dir* dir);
