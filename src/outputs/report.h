// The report: pages of entry lines, one per found file with its verdict,
// and the missing entries after them.
#pragma once

#include <cstdio>

#include "basics/dates.h"
#include "judge/judge.h"
#include "records/settings.h"

class Workers;

// Writes the whole report of `audit` into `out`, with `today` as the report
// date (its year is shown in two digits): pages of the settings' page
// length + 1 lines, each with the column header and the rule at the top
// and the rule and the footer (the server tag) at the bottom, the footer
// followed by a form feed; dates in the settings' format. The lines are
// rendered in chunks on `workers` and written in order. Nothing is written
// when there is nothing to report.
void WriteReportTo(const Audit& audit, const Settings& settings, FILE* out,
                   const CalendarDate& today, Workers* workers = nullptr);

// About the bytes the report of `audit` takes, for its file to reserve.
int64_t LikelyReportBytes(const Audit& audit);
