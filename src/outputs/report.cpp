// The report: the page frame, the verdict for every found file and the
// entry lines.
#include "outputs/report.h"

#include <cstring>
#include <string>
#include <vector>

#include "basics/date_format.h"
#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "outputs/changes.h"
#include "outputs/columns.h"
#include "parallel/ordered_chunks.h"
#include "version.h"

namespace {

// The counters of one report.
struct ReportPage {
  explicit ReportPage(const Settings& settings_) : settings(settings_) {}
  const Settings& settings;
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
      FormatDate(page.settings.date_format, static_cast<int16_t>(page.date.day),
                 static_cast<int16_t>(page.date.month), static_cast<int16_t>(page.date.year));
  page.text += kRule;
  // The tag as "%8s" places it, by characters.
  std::string tag = ShownName(std::string_view(page.settings.server_tag));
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
  if (!page.started || page.line > page.settings.page_length) WriteHeader(page);
}

// Ends the current line and counts it. A full page gets its footer, and the
// next page its column header with PageBreak::kNextPage.
void EndLine(ReportPage& page, LineKind kind, PageBreak page_break) {
  if (kind == LineKind::kSeparator && page.line == kFirstBodyLine) return;
  page.text += '\n';
  Emitted(page);
  ++page.line;
  if (page.line < page.settings.page_length) return;
  WriteFooter(page);
  if (page_break == PageBreak::kNextPage) WriteHeader(page);
}

// Fills the last page with empty lines and writes its footer, unless the last
// line already closed it.
void FinishPage(ReportPage& page) {
  const int16_t length = page.settings.page_length;
  if (!page.started || page.line >= length) return;
  page.text.append(static_cast<std::size_t>(length - page.line), '\n');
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

// Rendered lines, each without its line end.
struct BodyLines {
  std::string text;
  std::vector<LineMark> marks;
  LineRole role = LineRole::kFileStart;  // of the line under way

  void StartLine(LineRole next) { role = next; }
  void EndLine(bool last = false) { marks.push_back({text.size(), role, last}); }
  void Separator() { marks.push_back({text.size(), LineRole::kSeparator, false}); }
  void Clear() {
    text.clear();
    marks.clear();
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
void WriteEntryStart(std::string& text, const DateFormat& format, const Record& f, int16_t day,
                     int16_t month, int16_t year, const char* shown) {
  DateText date = FormatDate(format, day, month, year);
  PutNameLeft(text, shown, 12);
  PutRight(text, f.size, 8);
  text += "    ";
  text += date.c_str();
  text += "   ";
  PutLeft(text, f.version, 4);
  text += "    ";
}

void WriteEntryStart(std::string& text, const DateFormat& format, const FoundFile& f,
                     const char* shown) {
  WriteEntryStart(text, format, f, f.day(), f.month(), f.year(), shown);
}

// "%6lld   %s   %-4s  " and `what`: the data of an entry the file deviates from.
// The entry's version and product tag come from a list and are shown as
// names are.
template <typename Entry>
void WriteDeviation(std::string& text, const DateFormat& format, const Entry& e, const char* what) {
  PutRight(text, e.size, 6);
  text += "   ";
  text += FormatDate(format, e.day, e.month, e.year).c_str();
  text += "   ";
  std::string scratch;
  PutNameLeft(text, ShownName(e.version, scratch), 4);
  text += "  ";
  text += ShownName(what, scratch);
}

// Every entry of the run, the first on the file's own line, the others on
// continuation lines under the verdict column.
void WriteReferences(BodyLines& lines, const DateFormat& format, const Audit& audit,
                     const Verdict& verdict) {
  EntryRange run = ReferenceRun(audit, verdict);
  for (uint32_t i = run.first; i < run.last; ++i) {
    if (i != run.first) {
      lines.EndLine();
      lines.StartLine(LineRole::kContinuation);
      lines.text += kIndent;
    }
    const ReferenceEntry& entry = *audit.references[i];
    WriteDeviation(lines.text, format, entry, entry.product);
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
//
// The name column holds a whole path (a link's target after it), with at
// least one blank before the size; an entry that is no file shows its type
// in the size column; dates are ISO 8601, local as the design's are; a
// deviation from a path-list entry shows every differing field with the
// value the entry holds and the value found. The entries come in path order,
// a blank line between folders.

// The name column of a found entry: its path, and a link's target.
std::string PathColumn(const Audit& audit, const FoundFile& f, PathBuilder& paths) {
  std::string path = ShownName(paths.Of(f.dir, f.name));
  if (f.type == EntryType::kLink) {
    const SpecialDetails* special = audit.SpecialOf(f);
    path += " -> ";
    path += special != nullptr ? ShownName(special->target) : std::string("?");
  }
  return path;
}

// "%-12s %8s    %s   %-4s    ": the path, at least one blank, the size or
// the type, the ISO date and the version.
void WritePathStart(std::string& text, const std::string& path, EntryType type, int64_t size,
                    int16_t day, int16_t month, int16_t year, const char* version) {
  PutNameLeft(text, path, 12);
  if (CharacterCount(path) >= 12) text += ' ';
  if (type == EntryType::kFile) {
    PutRight(text, size, 8);
  } else {
    std::string tag(1, '<');
    tag += TypeName(type);
    tag += '>';
    if (tag.size() < 8) text.append(8 - tag.size(), ' ');
    text += tag;
  }
  text += "    ";
  text += IsoDate(year + 1900, month, day);
  text += "   ";
  std::string scratch;
  PutNameLeft(text, ShownName(version, scratch), 4);
  text += "    ";
}

// The deviation from a path-list entry: its product tag, then what
// differs, the entry's value and the value found.
void WriteListedDeviation(std::string& text, const DateFormat& format, const Audit& audit,
                          const FoundFile& f, const Verdict& verdict) {
  const ReferenceEntry& entry = *audit.listed[verdict.entry];
  std::string scratch;
  text += ShownName(entry.product, scratch);
  text += " differs: ";
  text += ChangesText(ChangesOf(audit, f, verdict, &format));
}

// The deviation from the digest a file's package shipped (--packages):
// the packages, then what differs.
void WritePackageDeviation(std::string& text, const DateFormat& format, const Audit& audit,
                           const FoundFile& f, const Verdict& verdict) {
  const ProvenanceDetails* p = audit.ProvenanceOf(f);
  text += p != nullptr ? ShownName(p->package) : std::string("package");
  text += " differs: ";
  text += ChangesText(ChangesOf(audit, f, verdict, &format));
}

// The deviation from the design's entry: its size, ISO date and version,
// and `what`.
template <typename Entry>
void WriteDesignDeviation(std::string& text, const Entry& e, const char* what) {
  PutRight(text, e.size, 6);
  text += "   ";
  text += IsoDate(e.year + 1900, e.month, e.day);
  text += "   ";
  std::string scratch;
  PutNameLeft(text, ShownName(e.version, scratch), 4);
  text += "  ";
  text += ShownName(what, scratch);
}

void WritePathVerdict(BodyLines& lines, const DateFormat& format, const Audit& audit,
                      const FoundFile& f, const Verdict& verdict) {
  switch (verdict.kind) {
    case VerdictKind::kOk:
      lines.text += "ok";
      break;
    case VerdictKind::kUnexpected:
      lines.text += "??";
      break;
    case VerdictKind::kExpected:
      WriteDesignDeviation(lines.text, *audit.expected[verdict.entry], "[OURFILES]");
      break;
    case VerdictKind::kReferences: {
      EntryRange run = ReferenceRun(audit, verdict);
      for (uint32_t i = run.first; i < run.last; ++i) {
        if (i != run.first) {
          lines.EndLine();
          lines.StartLine(LineRole::kContinuation);
          lines.text += kIndent;
        }
        WriteDesignDeviation(lines.text, *audit.references[i], audit.references[i]->product);
      }
      break;
    }
    case VerdictKind::kListed:
      WriteListedDeviation(lines.text, format, audit, f, verdict);
      break;
    case VerdictKind::kPackage:
      WritePackageDeviation(lines.text, format, audit, f, verdict);
      break;
  }
}

// The line of a found entry with a path list loaded; the blank line after
// it when the next entry lies in another folder.
void WritePathFile(BodyLines& lines, const DateFormat& format, const Audit& audit, std::size_t i,
                   PathBuilder& paths) {
  const FoundFile& f = *audit.found[i];
  const Verdict& verdict = audit.verdicts[i];
  lines.StartLine(LineRole::kFileStart);
  WritePathStart(lines.text, PathColumn(audit, f, paths), f.type, f.size, f.day(), f.month(),
                 f.year(), f.version);
  WritePathVerdict(lines, format, audit, f, verdict);
  const bool last = i + 1 == audit.found.size();
  lines.EndLine(last && audit.missing.empty());
  if (!last && audit.found[i + 1]->dir != f.dir) lines.Separator();
}

void WriteVerdict(BodyLines& lines, const DateFormat& format, const Audit& audit,
                  const FoundFile& f, const Verdict& verdict) {
  switch (verdict.kind) {
    case VerdictKind::kOk:
      lines.text += "ok";
      break;
    case VerdictKind::kUnexpected:
      lines.text += "??";
      break;
    case VerdictKind::kExpected:
      WriteDeviation(lines.text, format, *audit.expected[verdict.entry], "[OURFILES]");
      break;
    case VerdictKind::kReferences:
    case VerdictKind::kListed:  // never without a path list
      WriteReferences(lines, format, audit, verdict);
      break;
    case VerdictKind::kPackage:  // only with --packages
      WritePackageDeviation(lines.text, format, audit, f, verdict);
      break;
  }
}

// The entry line of one found file with its verdict, any continuation lines
// and the duplicate mark when the next file has the same name; then the
// empty line between groups of first bytes when the next file starts
// another. `scratch` holds a name as it is shown, from one file to the next.
void WriteFile(BodyLines& lines, const DateFormat& format, const Audit& audit, const FoundFile& f,
               const Verdict& verdict, std::string& scratch) {
  lines.StartLine(LineRole::kFileStart);
  WriteEntryStart(lines.text, format, f, ShownName(f.name, scratch));
  WriteVerdict(lines, format, audit, f, verdict);
  if (NextHasSameName(f)) lines.text += kDuplicateMark;
  lines.EndLine(f.next == nullptr && audit.missing.empty());
  if (f.next != nullptr && f.next->name[0] != f.name[0]) lines.Separator();
}

// The missing entries, after the found files: a group of their own.
void WriteMissing(BodyLines& lines, const Audit& audit) {
  if (!audit.found.empty() && !audit.missing.empty()) lines.Separator();
  for (std::size_t k = 0; k < audit.missing.size(); ++k) {
    const ReferenceEntry& e = *audit.listed[audit.missing[k]];
    lines.StartLine(LineRole::kFileStart);
    std::string path = ShownName(e.listed->path);
    if (e.listed->type == EntryType::kLink) path += " -> " + ShownName(e.listed->target);
    WritePathStart(lines.text, path, e.listed->type, e.size, e.day, e.month, e.year, e.version);
    lines.text += "missing";
    lines.EndLine(k + 1 == audit.missing.size());
  }
}

// A chunk ends after kChunkItems files, or after the file that brings its
// lines to this many.
constexpr std::size_t kChunkLines = 4096;
static_assert(kChunkLines <= kMostWeightAhead, "a chunk never weighs more than may be ahead");

// The found files' lines, rendered on the workers and framed in list order.
void WriteFiles(ReportPage& page, const Audit& audit, Workers* workers) {
  const std::size_t count = audit.found.size();
  const DateFormat& format = page.settings.date_format;
  ForChunksInOrder<BodyLines>(
      workers, count,
      [&audit, count](std::size_t first) {
        ChunkCut at{first, 0};  // a few MB of text at most, unless one file takes more
        while (at.end < count && at.end - first < kChunkItems && at.weight < kChunkLines) {
          at.weight += LinesOf(audit, audit.verdicts[at.end]);
          ++at.end;
        }
        return at;
      },
      [&audit, &format](BodyLines& lines, std::size_t first, std::size_t end) {
        if (audit.ShowsPaths()) {
          PathBuilder paths;  // the files of a folder come one after another
          for (std::size_t i = first; i < end; ++i) WritePathFile(lines, format, audit, i, paths);
          return;
        }
        std::string scratch;
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          WriteFile(lines, format, audit, f, verdict, scratch);
        });
      },
      [&page](BodyLines& lines, std::size_t, std::size_t) { PageLines(page, lines); });
}

}  // namespace

void WriteReportTo(const Audit& audit, const Settings& settings, FILE* out,
                   const CalendarDate& today, Workers* workers) {
  if (audit.found.empty() && audit.missing.empty()) return;
  ReportPage page(settings);
  page.out = out;
  page.text.reserve(kPiece + 1024);
  page.date = {today.day, today.month, today.year % 100};
  WriteFiles(page, audit, workers);
  BodyLines missing;
  WriteMissing(missing, audit);
  PageLines(page, missing);
  FinishPage(page);
  Flush(page);
}

int64_t LikelyReportBytes(const Audit& audit) {
  // A line is at most some 80 bytes, and a page's frame adds a few lines.
  constexpr int64_t kLine = 80;
  constexpr int64_t kFrame = 65536;
  return static_cast<int64_t>(audit.found.size() + audit.missing.size()) * kLine + kFrame;
}
