// The report: page layout, judging every found file, report lines.
#pragma once

#include <cstdio>

#include "platform.h"

enum class ReportResult {
  kWritten,          // the report file is complete
  kNothingToReport,  // no file was found; no report file
  kCannotOpen,       // the report file could not be created
  kCannotWrite,      // a write or the close failed; an earlier report is intact
};

// Judges every found file and writes the report `ServerTag`.RPT in the
// current folder (through a temporary file), echoing deviations on standard
// output. Messages for the results other than kWritten are written here.
ReportResult WriteReport();

// Writes the whole report for the found-file list into `out`, with `today`
// as the report date.
void WriteReportTo(FILE* out, const CalendarDate& today);
