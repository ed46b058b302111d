// The survey of one folder, and the version search of one file, through the
// program's own entry points: the run's survey (SurveyAll) over a directory
// list of one, and the survey of one folder entry (SurveyEntry).
#pragma once

#include <cstdint>
#include <string>

#include "host/folder_id.h"

// Surveys `dirpath` for names ending in `ending`, as a run whose only
// directory and ending they are: the found-file records are appended, the
// directory list is left as it was, the dots go to standard error. A
// known `id` is the identity the folder must still have.
void ScanDir(const std::string& dirpath, const std::string& ending, const FolderId& id = {});

// The version the survey reads from the file at `path` when its size is
// `size` (as the open file tells it: a file that shrank or grew after that
// is read as it is now). False when the file cannot be opened.
bool GetVersion(const std::string& path, int64_t size, char version[5]);
