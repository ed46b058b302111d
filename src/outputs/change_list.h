// The change list: one line on standard output for every entry that is not
// ok, in report order with the missing entries last, as an administrator
// reads it in a mail. Each line is the verdict ("deviates", "unexpected",
// "missing"), the path (the folder and the name as surveyed, '/' between)
// and, for a deviation, every differing field as "field old -> new", the
// fields apart by ", " (changes.h):
//
//   deviates usr/bin/cat mode 0755 -> 4755
//   unexpected usr/bin/newtool
//   missing usr/bin/who
#pragma once

#include <cstdio>

#include "judge/judge.h"
#include "records/settings.h"

class Workers;

// Writes the change list of `audit` into `out`, rendered in chunks on
// `workers` and written in order; the design's dates in the settings'
// format.
void WriteChangeListTo(const Audit& audit, const Settings& settings, FILE* out,
                       Workers* workers = nullptr);
