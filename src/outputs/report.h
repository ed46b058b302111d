// The report: pages of entry lines, one per found file, with its verdict.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/atomic_file.h"
#include "host/host.h"
#include "judge/judge.h"
#include "outputs/echo.h"
#include "parallel/ordered_chunks.h"

enum class ReportResult {
  kWritten,          // the report file is complete
  kNothingToReport,  // no file was found; no report file
  kCannotOpen,       // the report file could not be created
  kCannotWrite,      // a write or the close failed; an earlier report is intact
};

// Writes the report `ServerTag`.RPT of `audit` in the current folder
// (through a temporary file) and echoes its deviations on standard output.
// Messages for the results other than kWritten are written here.
ReportResult WriteReport(const Audit& audit);

// The report's file name: `ServerTag`.RPT.
std::string ReportName();

// The same report and echo, with the report written out and finished but
// not yet in place: on kWritten `report` holds it for the driver to commit
// together with the run's other files (CommitAll); the messages are
// WriteReport's, but for a failure to become the target. `alongside`, when
// given, is written in the same walk (the file lines of --json).
ReportResult WriteFinishedReport(const Audit& audit, std::unique_ptr<AtomicFile>& report,
                                 OutputAlongside* alongside = nullptr);

// Writes the whole report of `audit` into `out`, with `today` as the report
// date (its year is shown in two digits): pages of PageLength + 1 lines,
// each with the column header and the rule at the top and the rule and the
// footer at the bottom, the footer followed by a form feed. `echo`, when
// given, gets the console echo of the same files, rendered with them;
// `alongside`, when given, is rendered and written chunk by chunk with them.
void WriteReportTo(const Audit& audit, FILE* out, const CalendarDate& today, FILE* echo = nullptr,
                   OutputAlongside* alongside = nullptr);
