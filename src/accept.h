// quillan --accept BASE ServerName [PATTERN...]: an audit as ever, but its
// one output is BASE.QLN (a path list of version 3) rewritten with what was
// found, put in place as every output is (checks, lock, commit): the only
// run that may replace a list it reads. No report, JSON or page. Standard
// output gets the change list of what was accepted.
#pragma once

#include "context.h"
#include "options.h"

// The exit status: 0 once the list is written, the usual ones otherwise (1
// for a list that is not a [PRODUCTS] list of version 3).
int RunAccept(Context& run, const Options& options);
