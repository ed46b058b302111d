// The file survey: listing the files of a directory for one ending, and
// extracting the version embedded in each file.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

// Surveys `dirpath` for names ending in `ending` and appends one found-file
// record per file that could be opened. A known `id` (from subtree
// expansion) is the identity the folder must still have.
void ScanDir(const std::string& dirpath, const std::string& ending, const FolderId& id = {});

// Appends one found-file record; `date` is the packed last-write date.
void AddFile(const std::string& name, const char* version, int64_t size, uint16_t date);

// Reads the version embedded in the file at `path` into `version` (exactly 4
// characters, blank-padded; four blanks when there is none). False when the
// file cannot be opened.
bool GetVersion(const std::string& path, int64_t size, char version[5]);
