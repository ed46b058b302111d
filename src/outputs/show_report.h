// What --show writes of each asked path: the path, what the survey found
// there now, every entry of every loaded list that speaks of it (the list's
// name first), and the verdict, with what changed as the change list writes
// it:
//
//   usr/bin/cat
//     found       file, size 43416, mtime 2026-09-20T07:30:00Z, version none, mode 0755, ...
//     BASE.QLN    file, size 43416, mtime 2026-09-20T07:30:00Z, version none, mode 0755, ...
//     verdict     deviates: mode 0755 -> 4755
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "basics/date_format.h"
#include "judge/judge.h"

// Writes what `audit` (of the asked entries alone) says of each of `paths`
// (as the results write paths), in their order; `list_names` names the
// lists by their index, the design's dates in `format`.
void WriteShowTo(const Audit& audit, const std::vector<std::string>& paths,
                 const std::vector<std::string>& list_names, const DateFormat& format, FILE* out);
