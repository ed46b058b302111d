/*
 * Pins the audit report and its console echo byte for byte, from page frames and verdict columns
 * to the report file that a full run leaves behind. The fixture tests fill the store's found,
 * expected and reference lists; Report() then sorts the lists, judges them once and renders that
 * one audit twice, into report and echo. Sorting has to come before judging, because the lists are
 * walked forward together and entries of one name must lie side by side. One randomized test
 * compares the verdicts with a plain walk from the list heads. The last tests run the program in a
 * temporary folder with a scripted host and check status, messages and files.
 */
#include "outputs/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers.h"
#include "judge/judge.h"
#include "outputs/echo.h"
#include "parallel/workers.h"
#include "records/sorting.h"
#include "rows.h"

namespace {

// An array, not a pointer, so that sizeof gives its length: sizeof kHeader - 1 leaves out the
// terminating null, and - 2 the line end as well.
const char kHeader[] = "ProgName        Size    Date     Version   Status (Quillan 3.00)\n";
const char kRule[] = "----------------------------------------------------------------\n";
// The width of an entry up to its verdict, 12+8+4+8+3+4+4 = 43. Continuation lines begin with this
// many blanks, and the tests cut verdicts out with substr(43).
const std::string kIndent(43, ' ');
const CalendarDate kToday = {7, 3, 2024};
// The entry start of TOOL.EXE, 840 bytes, 05.09.94, version 1.20, column by
// column (name, size, gap, date, gap, version, gap), and its console echo.
const std::string kToolEntry =
    "TOOL.EXE    "
    "     840"
    "    "
    "05.09.94"
    "   "
    "1.20"
    "    ";
// The echo spaces its columns differently from the report: 12+8+3+8+4+4+6 = 45 characters come
// before what was expected, so an echo line can't be cut at 43.
const std::string kToolEcho =
    "TOOL.EXE    "
    "     840"
    "   "
    "05.09.94"
    "    "
    "1.20"
    "      ";

// The footer of page `page` with the report date of kToday and the tag SERVER.
std::string Footer(const char* page, const char* date = "07.03.24") {
  // The page number comes as text, so each test spells out its padding: "01" for page 1, but "100"
  // for page 100. The form feed follows the line end and so becomes the start of the next line
  // when a report is split into lines.
  return std::string(date) + std::string(21, ' ') + "  SERVER" + std::string(23, ' ') + "P." +
         page + "\n\f";
}

// Both texts come from one audit, so a test can check that a verdict appears in the report and is
// echoed, or is deliberately absent from the echo.
struct Output {
  std::string report;
  std::string console;
};

class ReportTest : public StateTest {
 protected:
  // Runs once before a test's body. Loops that call Reset() and then look at a footer set the tag
  // again themselves.
  void SetUp() override { settings.server_tag = "SERVER"; }

  // Some found files of one group, A000.EXE and on.
  void FoundMany(int count) {
    // The names share their first byte, so no group separator is inserted and count files give
    // exactly count body lines. Three digits keep the sorted order equal to the numeric one up to
    // A999; A1000 would sort between A100 and A101.
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "A%03d.EXE", i);
      Found(store, name, 1, 5, 9, 94, "1.00");
    }
  }

  // Sorts the lists as the run does and writes the report and the echo into
  // memory, on `workers` (null: on this thread).
  Output Report(const CalendarDate& today = kToday, Workers* workers = nullptr) {
    // All three lists are sorted before Judge, which relies on that order. A second call on the
    // same store sorts lists that are already in order and must give the same text.
    SortFound(store, workers);
    SortExpected(store, workers);
    SortReferences(store, workers);
    Audit audit = Judge(store, workers);
    std::string report =
        Written([&](FILE* out) { WriteReportTo(audit, settings, out, today, workers); });
    std::string console = Written([&](FILE* out) { WriteEchoTo(audit, settings, out, workers); });
    return {report, console};
  }

  // The body lines of the first page, without the empty lines that fill it.
  std::vector<std::string> Body(const std::string& report) {
    std::vector<std::string> lines = Lines(report);
    std::vector<std::string> body(lines.begin() + 2, lines.begin() + settings.page_length - 1);
    while (!body.empty() && body.back().empty()) body.pop_back();
    // Empty lines between groups stay, so a separator counts as an element of the body; only the
    // run of empty lines at its end is dropped.
    return body;
  }

  // The verdict of a found file as the walks from the list heads give it:
  // "ok", "??", "O" and the size of the first expected entry of its name, or
  // "R" and the sizes of all reference entries of its name.
  std::string NaiveVerdict(const FoundFile& f) {
    // The first expected entry of the name settles the verdict either way: the loop returns on it
    // and never reaches a later entry or the references.
    for (const ExpectedFile* e = store.expected.first; e != nullptr; e = e->next) {
      if (e->name != f.name) continue;
      // Dates are left out of the comparison, here and below. That is enough for the randomized
      // test, which gives its entries and files one and the same date.
      bool ok = std::strcmp(e->version, f.version) == 0 && e->size == f.size;
      if (ok) return "ok";
      std::string verdict = "O";
      return verdict.append(std::to_string(e->size));
    }
    // Stops at the first name not below the file's, which is right only in a sorted list. Report()
    // must therefore have run on the store before this is called.
    const ReferenceEntry* a = store.references.first;
    while (a != nullptr && a->name < f.name) a = a->next;
    if (a == nullptr || a->name != f.name) return "??";
    std::string sizes;
    // Sorting has put the entries of one name next to each other, so the walk ends at the first
    // other name. A match anywhere in the run gives "ok" and discards the sizes gathered until
    // then.
    for (const ReferenceEntry* r = a; r != nullptr && r->name == f.name; r = r->next) {
      // Four blanks stand for a found file without a version, which fits any reference version. It
      // does not work the other way: a blank version in the entry fits only a blank one in the
      // file.
      bool version = std::strcmp(r->version, f.version) == 0 || std::strcmp(f.version, "    ") == 0;
      if (version && r->size == f.size) return "ok";
      // The first size gets the R and later ones a comma, so entries of 100 and 104 bytes give
      // "R100,104".
      sizes += sizes.empty() ? "R" : ",";
      sizes += std::to_string(r->size);
    }
    return sizes;
  }
};

// ---- Pages ----

TEST_F(ReportTest, OneFileFillsThePageToItsFooter) {
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  std::string expected = std::string(kHeader) + kRule + kToolEntry + "??\n" +
                         std::string(59, '\n') + kRule + Footer("01");
  Output out = Report();
  EXPECT_EQ(out.report, expected);
  EXPECT_EQ(Lines(out.report).size(), 65u);  // 64 lines and the form feed
  EXPECT_EQ(out.console, "");
}

TEST_F(ReportTest, SixtyBodyLinesMakeOneFullPage) {
  FoundMany(60);
  std::string report = Report().report;
  std::vector<std::string> lines = Lines(report);
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(Count(report, kHeader), 1u);
  EXPECT_EQ(lines[61].substr(0, 8), "A059.EXE");
  EXPECT_EQ(lines[62] + "\n", kRule);
  EXPECT_EQ(lines[63] + "\n" + lines[64], Footer("01"));
}

// One file more than a page holds. Two pages of 64 lines and the last form feed make 129 lines,
// and the second page is filled up with 59 empty lines, 67 to 125.
TEST_F(ReportTest, TheSixtyFirstLineStartsTheSecondPage) {
  FoundMany(61);
  std::string report = Report().report;
  std::vector<std::string> lines = Lines(report);
  ASSERT_EQ(lines.size(), 129u);
  EXPECT_EQ(lines[63] + "\n\f", Footer("01"));
  // The form feed that ends page one has no line end after it, so it sticks to the front of the
  // next column header.
  EXPECT_EQ(lines[64], "\f" + std::string(kHeader, sizeof kHeader - 2));
  EXPECT_EQ(lines[66].substr(0, 8), "A060.EXE");
  for (int i = 67; i < 126; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(report.substr(report.size() - Footer("02").size()), Footer("02"));
  EXPECT_EQ(Count(report, "\f"), 2u);
}

// Numbers below ten are padded to two digits, and a third digit must widen the field instead of
// being cut. 200 files at two a page give the 100 pages needed.
TEST_F(ReportTest, PageOneHundredPrintsItsNumberWhole) {
  settings.page_length = 5;  // two body lines a page
  FoundMany(200);
  std::string report = Report().report;
  EXPECT_EQ(Count(report, "\f"), 100u);
  // Searching for a footer together with the header after it proves that the pages join with
  // nothing in between.
  EXPECT_NE(report.find(Footer("09") + kHeader), std::string::npos);
  EXPECT_NE(report.find(Footer("99") + kHeader), std::string::npos);
  EXPECT_EQ(report.substr(report.size() - Footer("100").size()), Footer("100"));
}

// Pages of two body lines: a separator that falls on the first body line
// of a page is left out, one on the last body line ends the page.
TEST_F(ReportTest, GroupSeparatorsAtPageBoundaries) {
  // The part of a line after the name column. The lambda adds six blanks to the name, so the names
  // must have six characters to fill the twelve columns.
  const std::string start = "       1    05.09.94   1.00    ??";
  auto line = [&](const char* name) { return std::string(name) + "      " + start + "\n"; };
  const std::string top = std::string(kHeader) + kRule;
  // Closes page one and opens page two, since both cases break at that point.
  const std::string end = kRule + Footer("01") + kHeader + kRule;
  struct {
    const char* what;
    std::vector<const char*> names;
    std::string expected;
  } cases[] = {
      {"left out at the top of a page",
       {"A1.EXE", "A2.EXE", "B1.EXE"},
       top + line("A1.EXE") + line("A2.EXE") + end + line("B1.EXE") + "\n" + kRule + Footer("02")},
      {"ends a page",
       {"A1.EXE", "B1.EXE"},
       top + line("A1.EXE") + "\n" + end + line("B1.EXE") + "\n" + kRule + Footer("02")},
  };
  // In the first case A1 and A2 fill the page, so the separator due before B1 would open page two
  // and is dropped. In the second, A1 and the separator fill page one. Page two is the same in
  // both: B1 and one line of filling.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    settings.server_tag = "SERVER";
    settings.page_length = 5;
    for (const char* name : c.names) Found(store, name, 1, 5, 9, 94, "1.00");
    EXPECT_EQ(Report().report, c.expected);
  }
}

TEST_F(ReportTest, LargePageLengthsStillStartWithTheColumnHeader) {
  // The braces make each element an int16_t, so the list has one type. 32767 is the largest value
  // of that type, and arithmetic on the length must not wrap there.
  for (int16_t length : {int16_t{998}, int16_t{999}, int16_t{1000}, int16_t{32767}}) {
    SCOPED_TRACE(length);
    Reset();
    settings.server_tag = "SERVER";
    settings.page_length = length;
    Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
    std::string report = Report().report;
    EXPECT_EQ(report.substr(0, sizeof kHeader - 1), kHeader) << length;
    EXPECT_EQ(Lines(report).size(), static_cast<std::size_t>(length) + 2) << length;
    EXPECT_EQ(Count(report, kHeader), 1u) << length;
  }
}

// The report date takes the year modulo 100 and keeps the zero, so 2000 prints as "00". File dates
// differ: their years are printed whole, as 105 for example.
TEST_F(ReportTest, ReportDateHasATwoDigitYear) {
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  std::string report = Report({1, 1, 2000}).report;
  EXPECT_EQ(report.substr(report.size() - Footer("01").size()), Footer("01", "01.01.00"));
}

// ---- Verdicts ----

TEST_F(ReportTest, OkAgainstTheExpectedEntry) {
  Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Output out = Report();
  EXPECT_EQ(Body(out.report), std::vector<std::string>{kToolEntry + "ok"});
  EXPECT_EQ(out.console, "");
}

// Each case changes exactly one field of the expected entry, so a comparison that skips size, day,
// month, year or version fails in its own case.
TEST_F(ReportTest, DeviationFromTheExpectedEntry) {
  struct {
    long size;
    int day, month, year;
    const char* version;
  } cases[] = {{841, 5, 9, 94, "1.20"},
               {840, 6, 9, 94, "1.20"},
               {840, 5, 10, 94, "1.20"},
               {840, 5, 9, 95, "1.20"},
               {840, 5, 9, 94, "1.21"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Reset();
    settings.server_tag = "SERVER";
    Expected(store, "TOOL.EXE", c.size, c.day, c.month, c.year, c.version);
    Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
    Output out = Report();
    char expected_date[16];
    std::snprintf(expected_date, sizeof expected_date, "%02d.%02d.%02d", c.day, c.month, c.year);
    char expected_size[8];
    std::snprintf(expected_size, sizeof expected_size, "%6ld", c.size);
    // The report shows the expected size, date and version. For the first case the verdict reads "
    // 841   05.09.94   1.20  [OURFILES]".
    EXPECT_EQ(Body(out.report),
              std::vector<std::string>{kToolEntry + expected_size + "   " + expected_date + "   " +
                                       c.version + "  [OURFILES]"});
    // The echo leaves the expected size out, so a file that differs only in size is echoed with
    // the same date and version twice. It also puts three blanks before the tag where the report
    // has two.
    EXPECT_EQ(out.console, kToolEcho + expected_date + "   " + c.version + "   [OURFILES]\n");
  }
}

// The two versions look alike once padded, but "1.2" and "1.2 " are different strings, so the file
// deviates. Both outputs pad the short version to four columns, which keeps the tag in its place.
TEST_F(ReportTest, ExpectedVersionMustHaveFourCharacters) {
  Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.2");
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.2 ");
  Output out = Report();
  EXPECT_EQ(Body(out.report)[0].substr(43), "   840   05.09.94   1.2   [OURFILES]");
  EXPECT_EQ(out.console,
            "TOOL.EXE         840   05.09.94    1.2       05.09.94   1.2    [OURFILES]\n");
}

TEST_F(ReportTest, FileNobodyExpects) {
  Reference(store, "OTHER.EXE", 840, 5, 9, 94, "1.20", "BASE");
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Output out = Report();
  EXPECT_EQ(Body(out.report), std::vector<std::string>{kToolEntry + "??"});
  EXPECT_EQ(out.console, "");
}

// The third entry has the file's size and date but another version, and agreeing in part is not a
// match. The report then lists every entry of the name, one to a line, while the echo gives only
// the first.
TEST_F(ReportTest, ThreeReferenceEntriesNoneMatching) {
  Reference(store, "LIB.DLL", 2000, 3, 4, 96, "2.00", "BASE");
  Reference(store, "LIB.DLL", 2040, 3, 4, 96, "2.05", "BASE");
  Reference(store, "LIB.DLL", 2048, 3, 4, 96, "2.09", "EXTRA");
  Found(store, "LIB.DLL", 2048, 3, 4, 96, "2.10");
  Output out = Report();
  std::vector<std::string> expected = {
      "LIB.DLL     "
      "    2048"
      "    "
      "03.04.96"
      "   "
      "2.10"
      "    "
      "  2000"
      "   "
      "03.04.96"
      "   "
      "2.00"
      "  "
      "BASE",
      kIndent +
          "  2040"
          "   "
          "03.04.96"
          "   "
          "2.05"
          "  "
          "BASE",
      kIndent +
          "  2048"
          "   "
          "03.04.96"
          "   "
          "2.09"
          "  "
          "EXTRA"};
  EXPECT_EQ(Body(out.report), expected);
  EXPECT_EQ(out.console,
            "LIB.DLL     "
            "    2048"
            "   "
            "03.04.96"
            "    "
            "2.10"
            "      "
            "03.04.96"
            "   "
            "2.00"
            "   "
            "BASE\n");
}

// Body lines are counted singly, not by file: two of the three reference lines fit on the first
// page and the third opens the second page, with the name left blank and not repeated.
TEST_F(ReportTest, ContinuationResumesUnderTheNextColumnHeader) {
  settings.page_length = 5;
  Reference(store, "LIB.DLL", 1, 3, 4, 96, "2.00", "P1");
  Reference(store, "LIB.DLL", 2, 3, 4, 96, "2.00", "P2");
  Reference(store, "LIB.DLL", 3, 3, 4, 96, "2.00", "P3");
  Found(store, "LIB.DLL", 4, 3, 4, 96, "2.00");
  std::string entry =
      "LIB.DLL     "
      "       4"
      "    "
      "03.04.96"
      "   "
      "2.00"
      "    ";
  std::string expected = std::string(kHeader) + kRule + entry + "     1   03.04.96   2.00  P1\n" +
                         kIndent + "     2   03.04.96   2.00  P2\n" + kRule + Footer("01") +
                         kHeader + kRule + kIndent + "     3   03.04.96   2.00  P3\n" + "\n" +
                         kRule + Footer("02");
  EXPECT_EQ(Report().report, expected);
}

// Files with hundreds of continuation lines each (more than a verdict
// counts), over many pages: rendered in chunks on workers, the report and
// the echo are the bytes of one thread, every entry on a line of its own.
TEST_F(ReportTest, ManyContinuationLinesOnWorkersAreThoseOfOneThread) {
  // No file matches, since its size of 1 is below the 1000 to 1299 of the entries. Each file
  // therefore prints all of its 300 lines.
  const int kFiles = 40, kEntries = 300;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "X%02d.DLL", i);
    for (int k = 0; k < kEntries; ++k) Reference(store, name, 1000 + k, 3, 4, 96, "2.00", "BASE");
    Found(store, name, 1, 3, 4, 96, "2.00");
  }
  Found(store, "Y.DLL", 1, 3, 4, 96, "2.00");
  Output alone = Report();
  Workers workers(4);
  Output parallel = Report(kToday, &workers);
  EXPECT_EQ(parallel.report, alone.report);
  EXPECT_EQ(parallel.console, alone.console);
  std::size_t lines = 0;
  for (const std::string& line : Lines(alone.report)) {
    if (line.find("  BASE") != std::string::npos) ++lines;
  }
  // Equal texts alone would not reveal lines lost or run together in both renderings, so the lines
  // are also counted: 40 * 300 = 12000.
  EXPECT_EQ(lines, static_cast<std::size_t>(kFiles * kEntries));
}

TEST_F(ReportTest, ReferenceMatching) {
  struct {
    const char* found_version;
    long found_size;
    const char* reference_version;
    bool ok;
  } cases[] = {
      {"2.00", 500, "2.00", true},  {"    ", 500, "9.99", true},  // no version: any entry
      {"2.00", 500, "    ", false}, {"2.00", 501, "2.00", false},
      {"    ", 501, "    ", false}, {"    ", 500, "    ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.found_version) + "/" + c.reference_version);
    Reset();
    // Its size of 499 equals neither 500 nor 501, so this entry never matches. Whenever the second
    // fails too, the listing has to begin with 499, which the check below looks for.
    Reference(store, "REF.DLL", 499, 1, 2, 95, "1.00", "BASE");  // only the second entry may match
    Reference(store, "REF.DLL", 500, 1, 2, 95, c.reference_version, "EXTRA");
    Found(store, "REF.DLL", c.found_size, 1, 2, 95, c.found_version);
    Output out = Report();
    std::string verdict = Body(out.report)[0].substr(43);
    if (c.ok) {
      EXPECT_EQ(verdict, "ok") << c.found_version << "/" << c.reference_version;
      EXPECT_EQ(out.console, "");
    } else {
      EXPECT_EQ(verdict.substr(0, 6), "   499") << c.found_version << "/" << c.reference_version;
      EXPECT_NE(out.console, "");
    }
  }
}

// Each entry differs from the file in one part of the date: A in the day, B in the month, C in the
// year. C guards against comparing only two digits, as 195 and 95 end alike.
TEST_F(ReportTest, DateOfAReferenceEntryMustMatch) {
  Reference(store, "REF.DLL", 500, 1, 2, 95, "2.00", "A");
  Reference(store, "REF.DLL", 500, 2, 1, 95, "2.00", "B");
  Reference(store, "REF.DLL", 500, 2, 2, 195, "2.00", "C");
  Found(store, "REF.DLL", 500, 2, 2, 95, "2.00");
  Output out = Report();
  std::vector<std::string> body = Body(out.report);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[2], kIndent + "   500   02.02.195   2.00  C");
}

// The files are added interleaved, so the marks depend on sorting, and files of one name keep the
// order in which they were added. The text stays "2x" even when there are three.
TEST_F(ReportTest, DuplicateMarksOnAllButTheLastOfAName) {
  Found(store, "TWO.EXE", 1, 1, 1, 95, "1.00");
  Found(store, "THREE.EXE", 1, 1, 1, 95, "1.00");
  Found(store, "TWO.EXE", 2, 1, 1, 95, "1.00");
  Found(store, "THREE.EXE", 2, 1, 1, 95, "1.00");
  Found(store, "THREE.EXE", 3, 1, 1, 95, "1.00");
  std::vector<std::string> body = Body(Report().report);
  std::vector<std::string> expected = {
      "THREE.EXE          1    01.01.95   1.00    ?? !! 2x !!",
      "THREE.EXE          2    01.01.95   1.00    ?? !! 2x !!",
      "THREE.EXE          3    01.01.95   1.00    ??",
      "TWO.EXE            1    01.01.95   1.00    ?? !! 2x !!",
      "TWO.EXE            2    01.01.95   1.00    ??",
  };
  EXPECT_EQ(body, expected);
}

// The mark closes the whole entry, so it follows P2 and not P1, and the echo doesn't carry it. The
// second file is the last of its name, unmarked, and matches P2.
TEST_F(ReportTest, MarkedFileCarriesTheMarkOnItsLastContinuationLine) {
  Reference(store, "LIB.DLL", 1, 3, 4, 96, "2.00", "P1");
  Reference(store, "LIB.DLL", 2, 3, 4, 96, "2.00", "P2");
  Found(store, "LIB.DLL", 4, 3, 4, 96, "2.00");
  Found(store, "LIB.DLL", 2, 3, 4, 96, "2.00");
  Output out = Report();
  std::vector<std::string> expected = {
      "LIB.DLL            4    03.04.96   2.00         1   03.04.96   2.00  P1",
      kIndent + "     2   03.04.96   2.00  P2 !! 2x !!",
      "LIB.DLL            2    03.04.96   2.00    ok",
  };
  EXPECT_EQ(Body(out.report), expected);
  EXPECT_EQ(out.console, "LIB.DLL            4   03.04.96    2.00      03.04.96   2.00   P1\n");
}

// The file of 840 bytes deviates although the second expected entry fits it exactly. That also
// requires sorting to keep entries of one name in the order they were added.
TEST_F(ReportTest, OnlyTheFirstExpectedEntryOfANameCounts) {
  Expected(store, "TOOL.EXE", 100, 5, 9, 94, "1.20");
  Expected(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Found(store, "TOOL.EXE", 100, 5, 9, 94, "1.20");
  std::vector<std::string> body = Body(Report().report);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].substr(43), "   100   05.09.94   1.20  [OURFILES] !! 2x !!");
  EXPECT_EQ(body[1].substr(43), "ok");
}

// The reference entry would give "ok", but once the name has an expected entry the references are
// not consulted.
TEST_F(ReportTest, ExpectedEntryTakesPrecedenceOverMatchingReferences) {
  Expected(store, "TOOL.EXE", 100, 5, 9, 94, "1.20");
  Reference(store, "TOOL.EXE", 840, 5, 9, 94, "1.20", "BASE");
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Output out = Report();
  EXPECT_EQ(Body(out.report)[0].substr(43), "   100   05.09.94   1.20  [OURFILES]");
  EXPECT_NE(out.console.find("[OURFILES]"), std::string::npos);
}

// Upper and lower case are different groups, and byte order puts 'a' after 'B'. A separator line
// has no blank to find, so it yields an empty name in the list.
TEST_F(ReportTest, GroupsByFirstByte) {
  Found(store, "a.exe", 1, 1, 1, 95, "1.00");
  Found(store, "B2.EXE", 1, 1, 1, 95, "1.00");
  Found(store, "A.EXE", 1, 1, 1, 95, "1.00");
  Found(store, "B1.EXE", 1, 1, 1, 95, "1.00");
  std::vector<std::string> body = Body(Report().report);
  ASSERT_EQ(body.size(), 6u);
  std::vector<std::string> names;
  for (const std::string& line : body) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"A.EXE", "", "B1.EXE", "B2.EXE", "", "a.exe"}));
}

// The name has 17 characters for 12 columns and pushes the rest of the line five to the right.
// That is why whole lines are compared here and not the part from column 43.
TEST_F(ReportTest, LongNamesAndThreeDigitYearsArePrintedWhole) {
  Expected(store, "VERYLONGNAME.TOOL", 10, 5, 9, 101, "1.20");
  Found(store, "VERYLONGNAME.TOOL", 840, 5, 9, 105, "1.20");
  Output out = Report();
  EXPECT_EQ(Body(out.report)[0],
            "VERYLONGNAME.TOOL     840    05.09.105   1.20        10   05.09.101   1.20  "
            "[OURFILES]");
  EXPECT_EQ(out.console,
            "VERYLONGNAME.TOOL     840   05.09.105    1.20      05.09.101   1.20   [OURFILES]\n");
}

// Replacement happens only on output; matching, sorting and duplicate marks use the real bytes.
// The first two files print the same name, yet only the first meets the expected entry and neither
// is marked as a duplicate.
TEST_F(ReportTest, ControlCharactersInNamesAreShownAsQuestionMarks) {
  Expected(store, "A\x1b[2J.EXE", 1, 1, 1, 95, "1.00");
  Found(store, "A\x1b[2J.EXE", 2, 1, 1, 95, "1.00");
  Found(store, "A?[2J.EXE", 1, 1, 1, 95, "1.00");  // the real name '?' is not the same file
  Found(store, "B\x7f\t\n.EXE", 1, 1, 1, 95, "1.00");
  Output out = Report();
  std::vector<std::string> expected = {
      "A?[2J.EXE          2    01.01.95   1.00         1   01.01.95   1.00  [OURFILES]",
      "A?[2J.EXE          1    01.01.95   1.00    ??",
      "",
      "B???.EXE           1    01.01.95   1.00    ??",
  };
  EXPECT_EQ(Body(out.report), expected);
  EXPECT_EQ(out.console,
            "A?[2J.EXE          2   01.01.95    1.00      01.01.95   1.00   [OURFILES]\n");
}

// A name outside ASCII fills its columns by characters, and a C1 control
// in it shows as one '?': its report and console lines are those of an
// ASCII name of as many characters (its twin), the name put in its place.
// A lone byte 0x80-0x9F counts one character and stays.
TEST_F(ReportTest, NamesArePaddedByCharactersAndC1ControlsShown) {
  // Padding by bytes would fail here: the second name has 10 bytes but 6 characters, so it needs
  // the six blanks that XX.EXE gets. Some literals are split because a hex escape would otherwise
  // take in following letters such as the c of "cher".
  const struct {
    std::string name, shown, twin;
  } cases[] = {
      {"B\xc3\xbc"
       "cher.so",
       "B\xc3\xbc"
       "cher.so",
       "BXcher.so"},
      {"\xe2\x82\xac\xe2\x82\xac.EXE", "\xe2\x82\xac\xe2\x82\xac.EXE", "XX.EXE"},
      {"\xf0\x9f\x98\x80.DLL", "\xf0\x9f\x98\x80.DLL", "X.DLL"},
      {"\xed\xa0\x80.DLL", "\xed\xa0\x80.DLL", "X.DLL"},  // WTF-8: a lone surrogate
      {"A\xc2\x9b"
       "2J.EXE",
       "A?2J.EXE", "A?2J.EXE"},
      {"A\xc2\x85\xc2\x80.EXE", "A??.EXE", "A??.EXE"},
      {"A\x9b"
       "B.EXE",
       "A\x9b"
       "B.EXE",
       "AXB.EXE"},
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4",
       "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4", "XXXXXXX"},
      {"\xc3\xa4"
       "BCDEFGHIJKLM",
       "\xc3\xa4"
       "BCDEFGHIJKLM",
       "XBCDEFGHIJKLM"},
  };
  for (const auto& c : cases) {
    Output lines[2];
    // Run 0 uses the real name and run 1 its twin, with the same numbers, so the two outputs may
    // differ in nothing but the name.
    for (int twin = 0; twin < 2; ++twin) {
      Reset();
      settings.server_tag = "SERVER";
      const std::string& name = twin ? c.twin : c.name;
      Expected(store, name, 10, 5, 9, 94, "1.20");
      Found(store, name, 840, 5, 9, 94, "1.20");
      lines[twin] = Report();
    }
    std::string report = Body(lines[0].report)[0];
    std::string console = lines[0].console;
    // The shown name must open the line. This stops the test before substr cuts by the length of a
    // name that isn't there.
    ASSERT_EQ(report.rfind(c.shown, 0), 0u) << c.twin;
    ASSERT_EQ(console.rfind(c.shown, 0), 0u) << c.twin;
    EXPECT_EQ(c.twin + report.substr(c.shown.size()), Body(lines[1].report)[0]) << c.twin;
    EXPECT_EQ(c.twin + console.substr(c.shown.size()), lines[1].console) << c.twin;
  }
}

// The version and product tag of a list entry are shown as names are.
TEST_F(ReportTest, ControlsInTheFieldsOfListEntriesAreShown) {
  // Control characters count as one column each: "1?[J" fills the version column, while the
  // three-character "?20" gets one blank of padding. The middle body line is the separator between
  // groups A and B.
  Expected(store, "A.EXE", 10, 5, 9, 94, "1\x1b[J");
  Reference(store, "B.EXE", 10, 5, 9, 94,
            "\xc2\x9b"
            "20",
            "P\x1b]0;X\x07");
  Found(store, "A.EXE", 840, 5, 9, 94, "1.20");
  Found(store, "B.EXE", 840, 5, 9, 94, "1.20");
  Output out = Report();
  std::vector<std::string> body = Body(out.report);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].substr(43), "    10   05.09.94   1?[J  [OURFILES]");
  EXPECT_EQ(body[2].substr(43), "    10   05.09.94   ?20   P?]0;X?");
  EXPECT_EQ(out.console,
            "A.EXE            840   05.09.94    1.20      05.09.94   1?[J   [OURFILES]\n"
            "B.EXE            840   05.09.94    1.20      05.09.94   ?20    P?]0;X?\n");
}

// A server tag outside ASCII is placed by characters in the footer, a C1
// control in it shown as '?'.
TEST_F(ReportTest, ServerTagIsPlacedByCharacters) {
  // Both tags are six characters wide when shown, like SERVER, so the blanks on either side stay
  // the same although the tags are longer in bytes.
  for (const char* tag : {"S\xc3\xa9RVER", "S\xc2\x9bRVER"}) {
    Reset();
    settings.server_tag = tag;
    Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
    std::string footer = Lines(Report().report)[static_cast<std::size_t>(settings.page_length)];
    std::string shown = tag[1] == '\xc3' ? "S\xc3\xa9RVER" : "S?RVER";
    EXPECT_EQ(footer,
              "07.03.24" + std::string(21, ' ') + "  " + shown + std::string(23, ' ') + "P.01")
        << tag;
  }
}

// The cursors only move forward: entries of names no file has are passed,
// and files of one name all see the same entries.
TEST_F(ReportTest, ListsAreWalkedTogether) {
  // AA and F are names that no file has, and EE.EXE and H.EXE are files that no list has. D.EXE is
  // in both lists, where its first expected entry decides.
  Expected(store, "B.EXE", 1, 1, 1, 95, "1.00");
  Expected(store, "D.EXE", 1, 1, 1, 95, "1.00");
  Expected(store, "D.EXE", 2, 1, 1, 95, "1.00");
  Expected(store, "F.EXE", 1, 1, 1, 95, "1.00");
  Reference(store, "A.EXE", 1, 1, 1, 95, "1.00", "P");
  Reference(store, "AA.EXE", 9, 1, 1, 95, "1.00", "P");
  Reference(store, "C.EXE", 2, 1, 1, 95, "1.00", "P");
  Reference(store, "C.EXE", 3, 1, 1, 95, "1.00", "P");
  Reference(store, "D.EXE", 1, 1, 1, 95, "1.00", "P");
  Reference(store, "E.EXE", 5, 1, 1, 95, "1.00", "P");
  Reference(store, "G.EXE", 1, 1, 1, 95, "1.00", "P");
  for (const char* name : {"A.EXE", "B.EXE", "B.EXE", "C.EXE", "C.EXE", "D.EXE", "E.EXE", "E.EXE",
                           "EE.EXE", "G.EXE", "H.EXE"}) {
    // Files of B and E have 5 bytes, the others 3. C.EXE therefore matches only the second of its
    // reference entries, and both C files must see it: the cursor may not move past a name while
    // files of that name are still to come.
    Found(store, name, name[0] == 'B' || name[0] == 'E' ? 5 : 3, 1, 1, 95, "1.00");
  }
  std::vector<std::string> verdicts;
  for (const std::string& line : Body(Report().report)) {
    if (!line.empty()) verdicts.push_back(line.substr(0, line.find(' ')) + "|" + line.substr(43));
  }
  std::vector<std::string> expected = {
      "A.EXE|     1   01.01.95   1.00  P",
      "B.EXE|     1   01.01.95   1.00  [OURFILES] !! 2x !!",
      "B.EXE|     1   01.01.95   1.00  [OURFILES]",
      "C.EXE|ok !! 2x !!",
      "C.EXE|ok",
      "D.EXE|     1   01.01.95   1.00  [OURFILES]",
      "E.EXE|ok !! 2x !!",
      "E.EXE|ok",
      "EE.EXE|??",
      "G.EXE|     1   01.01.95   1.00  P",
      "H.EXE|??",
  };
  EXPECT_EQ(verdicts, expected);
}

// The same read back from the report's lines.
std::vector<std::string> ReportedVerdicts(const std::string& report) {
  // Turns each entry into the short form that NaiveVerdict returns, so that the two lists can be
  // compared directly.
  std::vector<std::string> verdicts;
  for (const std::string& line : Lines(report)) {
    // Headers, rules and footers are skipped. The header is searched for instead of compared from
    // the start, as a form feed precedes it on later pages. Reading line[0] of an empty line is
    // allowed and gives a null character.
    bool frame = line.find("Status (Quillan") != std::string::npos || line[0] == '-' ||
                 line.find("  SERVER  ") != std::string::npos;
    // An entry has 43 characters and a verdict of at least two, so shorter lines are separators,
    // filling or the final form feed.
    if (line.size() < 44 || frame) continue;
    std::string verdict = line.substr(43);
    // The duplicate mark is cut off because the plain walk knows nothing of duplicates.
    if (verdict.size() > 9 && verdict.compare(verdict.size() - 9, 9, " !! 2x !!") == 0) {
      verdict.resize(verdict.size() - 9);
    }
    std::string size = std::to_string(std::atol(verdict.substr(0, 6).c_str()));
    // A blank in the first column means a continuation line, whose size joins the verdict before
    // it: "R100" becomes "R100,104". This also works across a page break, since the frame lines
    // were skipped.
    if (line[0] == ' ') {
      verdicts.back() += "," + size;
    } else if (verdict == "ok" || verdict == "??") {
      verdicts.push_back(verdict);
    } else {
      verdicts.push_back((verdict.find("[OURFILES]") != std::string::npos ? "O" : "R") + size);
    }
  }
  return verdicts;
}

TEST_F(ReportTest, VerdictsAreThoseOfWalksFromTheListHeads) {
  // The names cover one that begins like another, both cases of a letter and bytes above 0x7F.
  // Such bytes must sort after the ASCII letters, as std::string orders them.
  const char* names[] = {"A.X", "AB.X", "B.X", "a.X", "\xe4.X", "\xe4\xe4.X"};
  const char* versions[] = {"1.00", "    ", "2.00"};
  // The fixed seed repeats the same rounds on each run of a build, so a failing round can be found
  // again by its number.
  unsigned seed = 12345;
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    // Takes the high bits, as the low bits of a generator modulo a power of two repeat after short
    // periods. The range must not be zero.
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    Reset();
    settings.server_tag = "SERVER";
    // Four body lines a page, so that listings often break across pages.
    settings.page_length = 7;
    // Counts up with each list entry, so no two share a size and the size in a verdict tells which
    // entry it came from.
    long size = 100;
    for (unsigned i = next(6); i > 0; --i)
      Expected(store, names[next(6)], size++, 1, 1, 95, versions[next(3)]);
    for (unsigned i = next(12); i > 0; --i) {
      Reference(store, names[next(6)], size++, 1, 1, 95, versions[next(3)], "P");
    }
    // At least one file, so that there is a report. Sizes run from 100 to one past the last
    // entry's, so both hits and misses occur; with no entries the range is 1 and the size is 100.
    for (unsigned i = 1 + next(12); i > 0; --i) {
      Found(store, names[next(6)], 100 + next(static_cast<unsigned>(size - 99)), 1, 1, 95,
            versions[next(3)]);
    }
    Output out = Report();
    std::vector<std::string> expected;
    // Read only after Report(), which has sorted the list: its order is now the order of the
    // report's lines.
    for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) {
      expected.push_back(NaiveVerdict(*f));
    }
    EXPECT_EQ(ReportedVerdicts(out.report), expected) << round;
  }
}

// ---- The report file ----

// The run in `dir` (whose QUILLAN.INI surveys srv for .EXE) over `host`:
// its status and what went to standard error.
RunResult RunIn(const TempDir& dir, ScriptedHost& host) {
  // Lives until the run has returned. The host belongs to the caller, who sets its date or limits
  // beforehand.
  CurrentDir here(dir.path());
  return RunQuillanHere({"SERVER"}, &host);
}

// The folder srv doesn't exist, so nothing is found. That is no error: the status is 0, and no
// report file may appear.
TEST(ReportFileTest, NothingToReport) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n");
  ScriptedHost host;
  RunResult run = RunIn(dir, host);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ".Nothing to report\n");  // the pair's dot, then the message
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"QUILLAN.INI"});
}

TEST(ReportFileTest, WritesServerTagRptWithTheHostsDate) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n");
  dir.Write("srv/TOOL.EXE", "VeRsIoN=1.20");
  dir.Write("SERVER.RPT", "an earlier report\n");
  ScriptedHost host;
  host.today = {7, 3, 2024};
  RunResult run = RunIn(dir, host);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"QUILLAN.INI", "SERVER.RPT", "srv"}));
  std::string report = ReadFileBytes(dir / "SERVER.RPT");
  // The file is read as raw bytes, so the expected footer is first given the line ends that the
  // host writes.
  std::string footer = WithHostLineEnds(Footer("01"));
  EXPECT_EQ(report.substr(report.size() - footer.size()), footer);
}

// The run ends with status 3. The folder listing shows that no partial file stays behind, and the
// old report keeps its content.
TEST(ReportFileTest, WriteFailureKeepsTheEarlierReport) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n");
  dir.Write("srv/TOOL.EXE", "VeRsIoN=1.20");
  dir.Write("SERVER.RPT", "an earlier report\n");
  ScriptedHost host;
  host.report_capacity = 100;
  RunResult run = RunIn(dir, host);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, ".Could not write SERVER.RPT\n");
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"QUILLAN.INI", "SERVER.RPT", "srv"}));
  EXPECT_EQ(ReadFileBytes(dir / "SERVER.RPT"), "an earlier report\n");
}

}  // namespace
