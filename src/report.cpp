#include "report.h"

#include "lists.h"

ReportResult WriteReport() {
  if (FirstFile == nullptr) {
    std::fprintf(stderr, "Nothing to report\n");
    return ReportResult::kNothingToReport;
  }
  return ReportResult::kWritten;
}
void WriteReportTo(FILE*, const CalendarDate&) {}
