// The report: the page frame, the verdict for every found file, the entry
// lines and the console echoes of deviations.
#include "report.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "columns.h"
#include "date.h"
#include "lists.h"
#include "version.h"

namespace {

const char kHeader[] =
    "ProgName        Size    Date     Version   Status (Quillan " QUILLAN_VERSION ")\n";
const char kRule[] = "----------------------------------------------------------------\n";
// Continuation lines start under the verdict column (column 44).
const char kIndent[] = "                                           ";
static_assert(sizeof kIndent == 43 + 1);
const char kDuplicateMark[] = " !! 2x !!";
const char kNoVersion[] = "    ";

// The report's text goes to its stream in pieces of this many bytes, which
// the stream writes out as they come.
constexpr std::size_t kPiece = std::size_t{64} << 10;

void Flush(ReportPage& page) {
  std::fwrite(page.text.data(), 1, page.text.size(), page.out);
  page.text.clear();
}

// Ends a piece of text: once enough has gathered, it goes to the stream.
void Emitted(ReportPage& page) {
  if (page.text.size() >= kPiece) Flush(page);
}

// The column header and the rule take lines 1 and 2 of a page.
constexpr int kFirstBodyLine = 3;

void WriteHeader(ReportPage& page) {
  page.text += kHeader;
  page.text += kRule;
  page.line = kFirstBodyLine;
  page.started = true;
}

void WriteFooter(ReportPage& page) {
  FormatDate(static_cast<int16_t>(page.date.day), static_cast<int16_t>(page.date.month),
             static_cast<int16_t>(page.date.year));
  page.text += kRule;
  char footer[128];
  std::snprintf(footer, sizeof footer,
                "%s                     %8s                       P.%02ld\n\f", DateText, ServerTag,
                page.number);
  page.text += footer;
  ++page.number;
}

}  // namespace

void StartPage(ReportPage& page) {
  if (!page.started || page.line > PageLength) WriteHeader(page);
}

void EndLine(ReportPage& page, LineKind kind, PageBreak page_break) {
  if (kind == LineKind::kSeparator && page.line == kFirstBodyLine) return;
  page.text += '\n';
  Emitted(page);
  ++page.line;
  if (page.line < PageLength) return;
  WriteFooter(page);
  if (page_break == PageBreak::kNextPage) WriteHeader(page);
}

void FinishPage(ReportPage& page) {
  if (!page.started || page.line >= PageLength) return;
  page.text.append(static_cast<std::size_t>(PageLength - page.line), '\n');
  WriteFooter(page);
}

namespace {

bool IsControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// The name as the report and the console show it: control characters as '?',
// so that a file name can neither break the layout nor reach the terminal.
// `scratch` is reused from one file to the next.
const char* Shown(const std::string& name, std::string& scratch) {
  bool clean = true;
  for (char c : name) clean = clean && !IsControl(c);
  if (clean) return name.c_str();
  scratch.assign(name);
  for (char& c : scratch) {
    if (IsControl(c)) c = '?';
  }
  return scratch.c_str();
}

long long Bytes(int64_t size) { return static_cast<long long>(size); }

bool SameSizeAndDate(const VorhDatei& f, int64_t size, int16_t day, int16_t month, int16_t year) {
  return f.year == year && f.month == month && f.day == day && f.size == size;
}

// The walk: the found files come sorted, and the cursors CurrOur and CurrAkt
// go along with them through the sorted expected-file and reference lists,
// only ever forward, each to the first record whose name is not less than
// the name of the found file at hand.
void MoveCursorsTo(const std::string& name) {
  while (CurrOur != nullptr && CurrOur->name.compare(name) < 0) CurrOur = CurrOur->next;
  while (CurrAkt != nullptr && CurrAkt->name.compare(name) < 0) CurrAkt = CurrAkt->next;
}

// The record at a cursor if it has `name`: the first of its name in list
// order (configuration order for expected files; product and line order for
// reference entries).
template <typename Record>
const Record* AtCursorIfNamed(const Record* cursor, const std::string& name) {
  return cursor != nullptr && cursor->name == name ? cursor : nullptr;
}

bool InRun(const AktDatei* entry, const std::string& name) {
  return entry != nullptr && entry->name == name;
}

// A found file without a version matches whatever version the entry has.
bool ReferenceMatches(const VorhDatei& f, const AktDatei& a) {
  bool version = std::strcmp(a.version, f.version) == 0 || std::strcmp(f.version, kNoVersion) == 0;
  return version && SameSizeAndDate(f, a.size, a.day, a.month, a.year);
}

// "%-12s%8lld    %s   %-4s    " with name, size, date and version.
void WriteEntryStart(std::string& text, const VorhDatei& f, const char* shown) {
  FormatDate(f.day, f.month, f.year);
  PutLeft(text, shown, 12);
  PutRight(text, Bytes(f.size), 8);
  text += "    ";
  text += DateText;
  text += "   ";
  PutLeft(text, f.version, 4);
  text += "    ";
}

// "%6lld   %s   %-4s  " and `what`: the data of an entry the file deviates from.
void WriteDeviation(std::string& text, int64_t size, const char* version, const char* what) {
  PutRight(text, Bytes(size), 6);
  text += "   ";
  text += DateText;
  text += "   ";
  PutLeft(text, version, 4);
  text += "  ";
  text += what;
}

void EchoFound(const VorhDatei& f, const char* shown) {
  FormatDate(f.day, f.month, f.year);
  std::printf("%-12s%8lld   %s    %-4s      ", shown, Bytes(f.size), DateText, f.version);
}

// True if the file is ok.
bool JudgeExpected(std::string& text, const VorhDatei& f, const VorhDatei& e, const char* shown) {
  if (std::strcmp(f.version, e.version) == 0 &&
      SameSizeAndDate(f, e.size, e.day, e.month, e.year)) {
    text += "ok";
    return true;
  }
  FormatDate(e.day, e.month, e.year);
  WriteDeviation(text, e.size, e.version, "[OURFILES]");
  EchoFound(f, shown);
  FormatDate(e.day, e.month, e.year);
  std::printf("%s   %-4s   [OURFILES]\n", DateText, e.version);
  return false;
}

// Every entry of the run, the first on the file's own line, the others on
// continuation lines under the verdict column.
void WriteReferences(ReportPage& page, const AktDatei* run) {
  for (const AktDatei* a = run; InRun(a, run->name); a = a->next) {
    if (a != run) {
      EndLine(page, LineKind::kText, PageBreak::kNextPage);
      page.text += kIndent;
    }
    FormatDate(a->day, a->month, a->year);
    WriteDeviation(page.text, a->size, a->version, a->product);
  }
}

// `run` is the first reference entry of the file's name, or null. True if
// the file is ok.
bool JudgeReferences(ReportPage& page, const VorhDatei& f, const AktDatei* run, const char* shown) {
  if (run == nullptr) {
    page.text += "??";
    return false;
  }
  for (const AktDatei* a = run; InRun(a, f.name); a = a->next) {
    if (ReferenceMatches(f, *a)) {
      page.text += "ok";
      return true;
    }
  }
  EchoFound(f, shown);
  FormatDate(run->day, run->month, run->year);
  std::printf("%s   %-4s   %s\n", DateText, run->version, run->product);
  WriteReferences(page, run);
  return false;
}

// The entry line of one found file with its verdict, any continuation lines
// and the duplicate mark when the next file has the same name. True if the
// file is ok.
// `scratch` holds a name with its control characters shown as '?', from one
// file to the next.
bool WriteFile(ReportPage& page, const VorhDatei& f, std::string& scratch) {
  const char* shown = Shown(f.name, scratch);
  StartPage(page);
  WriteEntryStart(page.text, f, shown);
  MoveCursorsTo(f.name);
  const VorhDatei* expected = AtCursorIfNamed(CurrOur, f.name);
  bool ok = expected != nullptr ? JudgeExpected(page.text, f, *expected, shown)
                                : JudgeReferences(page, f, AtCursorIfNamed(CurrAkt, f.name), shown);
  const VorhDatei* next = f.next;
  if (next != nullptr && next->name == f.name) page.text += kDuplicateMark;
  EndLine(page, LineKind::kText, next != nullptr ? PageBreak::kNextPage : PageBreak::kEnd);
  return ok;
}

}  // namespace

long WriteReportTo(FILE* out, const CalendarDate& today) {
  long not_ok = 0;
  if (FirstFile == nullptr) return not_ok;
  ReportPage page;
  page.out = out;
  page.text.reserve(kPiece + 1024);
  page.date = {today.day, today.month, today.year % 100};
  CurrOur = FirstOur;
  CurrAkt = FirstAkt;
  std::string scratch;
  char group = FirstFile->name[0];
  for (CurrFile = FirstFile; CurrFile != nullptr; CurrFile = CurrFile->next) {
    if (!WriteFile(page, *CurrFile, scratch)) ++not_ok;
    const VorhDatei* next = CurrFile->next;
    if (next != nullptr && next->name[0] != group) {
      EndLine(page, LineKind::kSeparator, PageBreak::kNextPage);  // between groups of first bytes
      group = next->name[0];
    }
  }
  FinishPage(page);
  Flush(page);
  return not_ok;
}

ReportResult WriteReport(long* not_ok) {
  if (FirstFile == nullptr) {
    std::fprintf(stderr, "Nothing to report\n");
    return ReportResult::kNothingToReport;
  }
  const std::string name = std::string(ServerTag) + ".RPT";
  std::unique_ptr<ReportFile> report = TheHost().CreateReport(name);
  if (report == nullptr) {
    std::fprintf(stderr, "Could not open %s\n", name.c_str());
    return ReportResult::kCannotOpen;
  }
  long count = WriteReportTo(report->Stream(), TheHost().Today());
  if (not_ok != nullptr) *not_ok = count;
  if (!report->Commit()) {
    std::fprintf(stderr, "Could not write %s\n", name.c_str());
    return ReportResult::kCannotWrite;
  }
  return ReportResult::kWritten;
}
