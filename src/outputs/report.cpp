// The report: the page frame, the verdict for every found file, the entry
// lines and the console echoes of deviations.
#include "outputs/report.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "basics/date.h"
#include "basics/text.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "outputs/columns.h"
#include "outputs/echo.h"
#include "parallel/ordered_chunks.h"
#include "records/lists.h"
#include "records/path_list.h"
#include "version.h"

namespace {

// The counters of one report.
struct ReportPage {
  FILE* out = nullptr;
  std::string text;      // written to `out` a piece of 64 KB at a time
  CalendarDate date{};   // the report date, year in two digits
  bool started = false;  // false until the first page has its column header
  int line = 0;          // the line of the current page being written
  long number = 1;       // the page whose footer comes next
};

// What ends: a line of text (an entry or continuation line), or a blank line
// between groups, which is left out on the first body line of a page.
enum class LineKind { kText, kSeparator };
// What follows a page that the line fills: the next page with its column
// header, or nothing (the last line of the report).
enum class PageBreak { kNextPage, kEnd };

const char kHeader[] =
    "ProgName        Size    Date     Version   Status (Quillan " QUILLAN_VERSION ")\n";
const char kRule[] = "----------------------------------------------------------------\n";
// Continuation lines start under the verdict column (column 44).
const char kIndent[] = "                                           ";
static_assert(sizeof kIndent == 43 + 1);
const char kDuplicateMark[] = " !! 2x !!";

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
  DateText date =
      FormatDate(static_cast<int16_t>(page.date.day), static_cast<int16_t>(page.date.month),
                 static_cast<int16_t>(page.date.year));
  page.text += kRule;
  // The tag as "%8s" places it, by characters.
  std::string tag = ShownName(std::string_view(ServerTag));
  std::size_t characters = CharacterCount(tag);
  if (characters < 8) tag.insert(0, 8 - characters, ' ');
  char footer[128];
  std::snprintf(footer, sizeof footer,
                "%s                     %s                       P.%02ld\n\f", date.c_str(),
                tag.c_str(), page.number);
  page.text += footer;
  ++page.number;
}

// The page start check before the text of every found file: starts the first
// page (or one after a line beyond the page length) with the column header.
void StartPage(ReportPage& page) {
  if (!page.started || page.line > PageLength) WriteHeader(page);
}

// Ends the current line and counts it. A full page gets its footer, and the
// next page its column header with PageBreak::kNextPage.
void EndLine(ReportPage& page, LineKind kind, PageBreak page_break) {
  if (kind == LineKind::kSeparator && page.line == kFirstBodyLine) return;
  page.text += '\n';
  Emitted(page);
  ++page.line;
  if (page.line < PageLength) return;
  WriteFooter(page);
  if (page_break == PageBreak::kNextPage) WriteHeader(page);
}

// Fills the last page with empty lines and writes its footer, unless the last
// line already closed it.
void FinishPage(ReportPage& page) {
  if (!page.started || page.line >= PageLength) return;
  page.text.append(static_cast<std::size_t>(PageLength - page.line), '\n');
  WriteFooter(page);
}

// ---- The body's lines, apart from the page frame ----
//
// The lines of the found files and missing entries are rendered first, in
// chunks on the run's workers, each line with the part it plays in the page
// frame; the page frame is then put around them in list order (PageLines).

// What a line of the body is to the page frame.
enum class LineRole : uint8_t {
  kFileStart,     // the entry line of a found file or missing entry: a page may start before it
  kContinuation,  // a further line of the same file, under the verdict column
  kSeparator,     // the empty line between groups, left out on a page's first body line
};

struct LineMark {
  std::size_t end = 0;  // where the line's text ends in BodyLines::text
  LineRole role = LineRole::kFileStart;
  bool last = false;  // the report's last line: no page follows it
};

// Rendered lines, each without its line end, the console echo of the same
// files and their part of the output alongside.
struct BodyLines {
  std::string text;
  std::vector<LineMark> marks;
  std::string echo;
  std::unique_ptr<OutputAlongside::Part> alongside;
  LineRole role = LineRole::kFileStart;  // of the line under way

  void StartLine(LineRole next) { role = next; }
  void EndLine(bool last = false) { marks.push_back({text.size(), role, last}); }
  void Separator() { marks.push_back({text.size(), LineRole::kSeparator, false}); }
  void Clear() {
    text.clear();
    marks.clear();
    echo.clear();
    if (alongside != nullptr) alongside->Clear();
  }
};

// Puts the page frame around `lines`: headers, footers and line ends.
void PageLines(ReportPage& page, const BodyLines& lines) {
  std::size_t start = 0;
  for (const LineMark& mark : lines.marks) {
    if (mark.role == LineRole::kFileStart) StartPage(page);
    page.text.append(lines.text, start, mark.end - start);
    start = mark.end;
    LineKind kind = mark.role == LineRole::kSeparator ? LineKind::kSeparator : LineKind::kText;
    EndLine(page, kind, mark.last ? PageBreak::kEnd : PageBreak::kNextPage);
  }
}

// "%-12s%8lld    %s   %-4s    " with name, size, date and version.
template <typename Record>
void WriteEntryStart(std::string& text, const Record& f, int16_t day, int16_t month, int16_t year,
                     const char* shown) {
  DateText date = FormatDate(day, month, year);
  PutNameLeft(text, shown, 12);
  PutRight(text, f.size, 8);
  text += "    ";
  text += date.c_str();
  text += "   ";
  PutLeft(text, f.version, 4);
  text += "    ";
}

void WriteEntryStart(std::string& text, const FoundFile& f, const char* shown) {
  WriteEntryStart(text, f, f.day(), f.month(), f.year(), shown);
}

// "%6lld   %s   %-4s  " and `what`: the data of an entry the file deviates from.
// The entry's version and product tag come from a list and are shown as
// names are.
template <typename Entry>
void WriteDeviation(std::string& text, const Entry& e, const char* what) {
  PutRight(text, e.size, 6);
  text += "   ";
  text += FormatDate(e.day, e.month, e.year).c_str();
  text += "   ";
  std::string scratch;
  PutNameLeft(text, ShownName(e.version, scratch), 4);
  text += "  ";
  text += ShownName(what, scratch);
}

// Every entry of the run, the first on the file's own line, the others on
// continuation lines under the verdict column.
void WriteReferences(BodyLines& lines, const Audit& audit, const Verdict& verdict) {
  EntryRange run = ReferenceRun(audit, verdict);
  for (uint32_t i = run.first; i < run.last; ++i) {
    if (i != run.first) {
      lines.EndLine();
      lines.StartLine(LineRole::kContinuation);
      lines.text += kIndent;
    }
    const ReferenceEntry& entry = *audit.references[i];
    WriteDeviation(lines.text, entry, entry.product);
  }
}

// The lines a found file takes in the report: one, and one more for each
// further reference entry of its name when it deviates from them. The
// verdict counts the entries (the entries themselves lie all over memory),
// up to a limit past which they are counted here.
std::size_t LinesOf(const Audit& audit, const Verdict& verdict) {
  if (verdict.kind != VerdictKind::kReferences) return 1;
  if (verdict.entries < kMostEntriesCounted) return verdict.entries > 0 ? verdict.entries : 1;
  EntryRange run = ReferenceRun(audit, verdict);
  return run.last - run.first;
}

// ---- With a path list loaded ----

// The deviation from a path-list entry: its data as the design's lines show
// an entry's, then what differs.
void WriteListedDeviation(std::string& text, const ReferenceEntry& entry, uint8_t differs) {
  WriteDeviation(text, entry, entry.product);
  text += " differs: ";
  text += DifferingText(differs);
}

// The duplicate mark with the number of files of the name.
void WriteSameNameMark(std::string& text, uint32_t same_name) {
  text += " !! ";
  text += std::to_string(same_name);
  text += "x !!";
}

void WriteVerdict(BodyLines& lines, const Audit& audit, const Verdict& verdict) {
  switch (verdict.kind) {
    case VerdictKind::kOk:
      lines.text += "ok";
      break;
    case VerdictKind::kUnexpected:
      lines.text += "??";
      break;
    case VerdictKind::kExpected:
      WriteDeviation(lines.text, *audit.expected[verdict.entry], "[OURFILES]");
      break;
    case VerdictKind::kReferences:
      WriteReferences(lines, audit, verdict);
      break;
    case VerdictKind::kListed:
      WriteListedDeviation(lines.text, *audit.listed[verdict.entry], verdict.differs);
      break;
  }
}

// The entry line of one found file with its verdict, any continuation lines
// and the duplicate mark when the next file has the same name; then the
// empty line between groups of first bytes when the next file starts
// another. `scratch` holds a name as it is shown, from one file to the next.
void WriteFile(BodyLines& lines, const Audit& audit, const FoundFile& f, const Verdict& verdict,
               std::string& scratch) {
  lines.StartLine(LineRole::kFileStart);
  if (audit.ShowsPaths()) {
    std::string path = MatchPath(f);
    WriteEntryStart(lines.text, f, ShownName(path, scratch));
  } else {
    WriteEntryStart(lines.text, f, ShownName(f.name, scratch));
  }
  WriteVerdict(lines, audit, verdict);
  if (NextHasSameName(f)) {
    if (audit.ShowsPaths()) {
      WriteSameNameMark(lines.text, verdict.same_name);
    } else {
      lines.text += kDuplicateMark;
    }
  }
  lines.EndLine(f.next == nullptr && audit.missing.empty());
  if (f.next != nullptr && f.next->name[0] != f.name[0]) lines.Separator();
}

// The missing entries, after the found files: a group of their own.
void WriteMissing(BodyLines& lines, const Audit& audit, std::string& scratch) {
  if (!audit.found.empty() && !audit.missing.empty()) lines.Separator();
  for (std::size_t k = 0; k < audit.missing.size(); ++k) {
    const ReferenceEntry& e = *audit.listed[audit.missing[k]];
    lines.StartLine(LineRole::kFileStart);
    WriteEntryStart(lines.text, e, e.day, e.month, e.year, ShownName(e.listed->path, scratch));
    lines.text += "missing";
    lines.EndLine(k + 1 == audit.missing.size());
  }
}

// A chunk ends after kChunkFiles files (kResultChunkFiles with an output
// alongside), or after the file that brings its lines to this many.
constexpr std::size_t kChunkLines = 4096;
static_assert(kChunkLines <= kMostWeightAhead, "a chunk never weighs more than may be ahead");

// The found files' lines, rendered on the workers with their echo and the
// output alongside, and framed in list order; the echo goes to `echo` (none
// when null).
void WriteFiles(ReportPage& page, const Audit& audit, FILE* echo, OutputAlongside* alongside) {
  const std::size_t count = audit.found.size();
  RenderAhead<BodyLines>(
      count,
      [&audit, count, alongside](std::size_t first) {
        ChunkCut at{first, 0};  // a few MB of text at most, unless one file takes more
        const std::size_t files = alongside != nullptr ? kResultChunkFiles : kChunkFiles;
        while (at.end < count && at.end - first < files && at.weight < kChunkLines) {
          at.weight += LinesOf(audit, audit.verdicts[at.end]);
          ++at.end;
        }
        return at;
      },
      [&audit, echo, alongside](BodyLines& lines, std::size_t first, std::size_t end) {
        std::string scratch;
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          WriteFile(lines, audit, f, verdict, scratch);
          if (echo != nullptr) EchoLine(lines.echo, audit, f, verdict);
        });
        if (alongside == nullptr) return;
        if (lines.alongside == nullptr) lines.alongside = alongside->NewPart();
        alongside->Render(*lines.alongside, first, end);  // the records are at hand
      },
      [&page, echo, alongside](BodyLines& lines, std::size_t, std::size_t) {
        PageLines(page, lines);
        if (echo != nullptr) std::fwrite(lines.echo.data(), 1, lines.echo.size(), echo);
        if (alongside != nullptr) alongside->Take(*lines.alongside);
      });
}

}  // namespace

void WriteReportTo(const Audit& audit, FILE* out, const CalendarDate& today, FILE* echo,
                   OutputAlongside* alongside) {
  if (audit.found.empty() && audit.missing.empty()) return;
  ReportPage page;
  page.out = out;
  page.text.reserve(kPiece + 1024);
  page.date = {today.day, today.month, today.year % 100};
  WriteFiles(page, audit, echo, alongside);
  BodyLines missing;
  std::string scratch;
  WriteMissing(missing, audit, scratch);
  PageLines(page, missing);
  if (echo != nullptr) {
    EchoMissingLines(missing.echo, audit);
    std::fwrite(missing.echo.data(), 1, missing.echo.size(), echo);
  }
  FinishPage(page);
  Flush(page);
}

namespace {

// About the bytes the report of `audit` takes, for its file to reserve: a
// line is at most some 80 bytes, and a page's frame adds a few lines.
int64_t LikelyReportBytes(const Audit& audit) {
  constexpr int64_t kLine = 80;
  constexpr int64_t kFrame = 65536;
  return static_cast<int64_t>(audit.found.size() + audit.missing.size()) * kLine + kFrame;
}

// The report of `audit` written into a new temporary file `report` and its
// deviations echoed; not finished. Messages for the results other than
// kWritten are written here.
ReportResult WriteUnfinished(const Audit& audit, const std::string& name,
                             std::unique_ptr<AtomicFile>& report, OutputAlongside* alongside) {
  if (audit.found.empty() && audit.missing.empty()) {
    std::fprintf(stderr, "Nothing to report\n");
    return ReportResult::kNothingToReport;
  }
  report = std::make_unique<AtomicFile>(name);
  if (!report->Created()) {
    std::fprintf(stderr, "Could not open %s\n", ShownName(name).c_str());
    report.reset();
    return ReportResult::kCannotOpen;
  }
  report->Reserve(LikelyReportBytes(audit));
  WriteReportTo(audit, report->Stream(), TheHost().Today(), Quiet() ? nullptr : stdout, alongside);
  return ReportResult::kWritten;
}

}  // namespace

std::string ReportName() { return std::string(ServerTag) + ".RPT"; }

ReportResult WriteReport(const Audit& audit) {
  const std::string name = ReportName();
  std::unique_ptr<AtomicFile> report;
  ReportResult result = WriteUnfinished(audit, name, report, nullptr);
  if (result != ReportResult::kWritten) return result;
  if (!report->Commit()) {
    std::fprintf(stderr, "Could not write %s\n", ShownName(name).c_str());
    return ReportResult::kCannotWrite;
  }
  return ReportResult::kWritten;
}

ReportResult WriteFinishedReport(const Audit& audit, std::unique_ptr<AtomicFile>& report,
                                 OutputAlongside* alongside) {
  const std::string name = ReportName();
  ReportResult result = WriteUnfinished(audit, name, report, alongside);
  if (result != ReportResult::kWritten) return result;
  if (!report->Finish()) {
    std::fprintf(stderr, "Could not write %s\n", ShownName(name).c_str());
    report.reset();
    return ReportResult::kCannotWrite;
  }
  return ReportResult::kWritten;
}
