// The results as JSON Lines (--json FILE): a line for the run, one for
// every found file in report order, one for every missing entry, and the
// summary with the counts and the exit status. doc/quillan-results.schema.json
// describes every line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "judge/judge.h"

class Workers;

// What the first line says about the run.
struct RunHeader {
  std::string version;  // the program's
  std::string server;   // the server name as given
  std::string started;  // ISO 8601 local time with its offset
  std::string config;   // the absolute path of QUILLAN.INI
  int jobs = 1;
};

// Which found files get a line: all of them, or those that are not ok (a
// cut page's data).
enum class FileLines { kAll, kNotOk };

// Writes every line of the results of `audit` into `out`; `status` is the
// exit status the run ends with. The file lines are rendered in chunks on
// `workers` and written in order, so the text of only a few chunks is held
// at once. The run's line, the missing entries and the summary are always
// written whole; `files` says which found files are.
void WriteJsonTo(const Audit& audit, const RunHeader& header, int status, FILE* out,
                 Workers* workers = nullptr, FileLines files = FileLines::kAll);

// About the bytes the results of `audit` take, for their file to reserve:
// a file line takes some 300 bytes where paths are short, a missing
// entry's line fewer.
int64_t LikelyJsonBytes(const Audit& audit);
