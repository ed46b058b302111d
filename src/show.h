// quillan --show ServerName PATH...: what Quillan knows of a few paths. Each
// PATH is a path as the results write it (the folder of its [DIRECTORIES]
// line and the path below it) or an absolute path; only those entries are
// surveyed, not a listing more than their folders'. For each: what the
// survey finds now, every entry of every loaded list that speaks of it, and
// the verdict; with --json, the same as the results' lines. No report.
#pragma once

#include "context.h"
#include "options.h"

// The exit status: 0, or 6 with --strict when a path is not ok; 1 for a
// PATH no [DIRECTORIES] line covers.
int RunShow(Context& run, const Options& options);
