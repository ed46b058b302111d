// The report: page layout, judging every found file, report lines.
#pragma once

#include <cstdio>
#include <string>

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
// `not_ok`, when given, gets the number of files whose verdict is not ok.
ReportResult WriteReport(long* not_ok = nullptr);

// Writes the whole report for the found-file list into `out`, with `today`
// as the report date (its year is shown in two digits). Returns the number
// of files whose verdict is not ok (a deviation, or nobody expects them).
long WriteReportTo(FILE* out, const CalendarDate& today);

// ---- The page frame ----

// The counters of one report: pages of PageLength + 1 lines, each with the
// column header and the rule at the top and the rule and the footer at the
// bottom, the footer followed by a form feed.
struct ReportPage {
  FILE* out = nullptr;
  std::string text;      // written to `out` a piece of 64 KB at a time
  CalendarDate date{};   // the report date, year in two digits
  bool started = false;  // false until the first page has its column header
  int line = 0;          // the line of the current page being written
  long number = 1;       // the page whose footer comes next
};

// The page start check before the text of every found file: starts the first
// page (or one after a line beyond the page length) with the column header.
void StartPage(ReportPage& page);

// What ends: a line of text (an entry or continuation line), or a blank line
// between groups, which is left out on the first body line of a page.
enum class LineKind { kText, kSeparator };
// What follows a page that the line fills: the next page with its column
// header, or nothing (the last line of the report).
enum class PageBreak { kNextPage, kEnd };

// Ends the current line and counts it. A full page gets its footer, and the
// next page its column header with PageBreak::kNextPage.
void EndLine(ReportPage& page, LineKind kind, PageBreak page_break);

// Fills the last page with empty lines and writes its footer, unless the last
// line already closed it.
void FinishPage(ReportPage& page);
