/*
 * Feeds configuration texts to the reader and checks what comes out on three sides: the linked
 * lists in the store, the settings, and the text of the diagnostics. Most tests are tables: each
 * case starts from Reset(), passes its text through ReadConfig and compares the results with
 * literal values. ReadConfig reads all lines first and expands the subtrees afterwards, so tests
 * that use the switch also touch the disk and run inside a temporary folder. One test goes through
 * ReadConfiguration instead, to cover finding QUILLAN.INI in the current folder.
 */
#include "inputs/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basics/date_format.h"
#include "helpers.h"
#include "survey_probe.h"
#include "text_files.h"

namespace {

using Names = std::vector<std::string>;

// Works on the store, settings and run inherited from StateTest, which stay filled between calls,
// so a test that reads twice has to call Reset() in between. The list helpers copy the linked
// lists into vectors in list order, so one comparison covers content, order and count.
class ConfigTest : public StateTest {
 protected:
  // Reads `ini` as the configuration, expands its subtrees as a survey
  // would, and returns what the reader said.
  std::string ReadConfig(const std::string& ini) {
    ConfigReading reading;
    // The subtree lines are only gathered in reading.subtrees here; the directory records they
    // lead to are added by the next step.
    ReadConfigurationText(ini, store, settings, reading);
    // Only the subtrees member is moved from, so reading.said is still whole for the return. The
    // expansion is not given the reading, so the returned text holds the reader's own messages
    // alone.
    ExpandSubtrees(run, std::move(reading.subtrees));
    return reading.said;
  }

  Names DirPaths() {
    Names paths;
    for (Dir* d = store.dirs.first; d != nullptr; d = d->next) paths.push_back(PathOf(*d));
    return paths;
  }

  Names ExtPatterns() {
    Names patterns;
    for (Ext* e = store.exts.first; e != nullptr; e = e->next) patterns.push_back(e->ending);
    return patterns;
  }

  // The names come back as stored, with the ending the reader adds: the line WORD is expected as
  // "WORD.QLN".
  Names ProductNames() {
    Names names;
    for (Product* p = store.products.first; p != nullptr; p = p->next) names.push_back(p->name);
    return names;
  }

  Names OurNames() {
    Names names;
    for (ExpectedFile* v = store.expected.first; v != nullptr; v = v->next) {
      names.push_back(v->name);
    }
    return names;
  }
};

// ---- Date format ----

struct DateCase {
  const char* lines;  // [CONFIG] lines
  // The format as stored, not as typed: it is upper-cased and cut to 8 characters, so "DD-MM-YYYY"
  // is expected as "DD-MM-YY".
  const char* format;
  // Handed to FormatDate as they are. Numbers are padded to two digits but not cut, so year 94
  // gives "94", 1994 gives "1994" and 101 gives "101".
  int16_t day, month, year;
  const char* text;
  const char* err;
};

// The third and sixth characters of a format serve as separators, whatever they are. " DD.MM.Y"
// shows it: its third character is D and its sixth M, and as its first is neither D nor M the year
// leads, giving "94D09M05". A value shorter than 8 characters is refused and the format set before
// it stays in force.
TEST_F(ConfigTest, DateFormats) {
  const DateCase cases[] = {
      {"", "DD.MM.YY", 5, 9, 94, "05.09.94", ""},
      {"DATEFORMAT=mm/dd/yy\n", "MM/DD/YY", 5, 9, 94, "09/05/94", ""},
      {"dateformat=YY-MM-DD\n", "YY-MM-DD", 5, 9, 94, "94-09-05", ""},
      {"DATEFORMAT=DD.YY.MM\n", "DD.YY.MM", 5, 9, 94, "05.94.09", ""},
      {"DATEFORMAT=MM/YY/DD\n", "MM/YY/DD", 5, 9, 94, "09/94/05", ""},
      {"DATEFORMAT=JJ.MM.TT\n", "JJ.MM.TT", 5, 9, 94, "94.09.05", ""},
      {"DATEFORMAT=jj.dd.mm\n", "JJ.DD.MM", 5, 9, 94, "94.05.09", ""},
      {"", "DD.MM.YY", 5, 9, 1994, "05.09.1994", ""},
      {"", "DD.MM.YY", 5, 3, 101, "05.03.101", ""},
      {"", "DD.MM.YY", -32768, -32768, -32768, "-32768.-32768.-32768", ""},
      {"DATEFORMAT=DD%MM%YY\n", "DD%MM%YY", 5, 9, 94, "05%09%94", ""},
      {"DATEFORMAT=DD MM YY\n", "DD MM YY", 5, 9, 94, "05 09 94", ""},
      {"DATEFORMAT= DD.MM.Y\n", " DD.MM.Y", 5, 9, 94, "94D09M05", ""},
      {"DATEFORMAT=DD-MM-YYYY\n", "DD-MM-YY", 5, 9, 94, "05-09-94", ""},
      {"DATEFORMAT=DD-MM-YY", "DD-MM-YY", 5, 9, 94, "05-09-94", ""},
      {"DATEFORMAT=MM/DD/YY\nDATEFORMAT=DD.MM\n", "MM/DD/YY", 5, 9, 94, "09/05/94",
       "Problem with 'DATEFORMAT=DD.MM': Date format needs 8 characters\n"},
      {"DATEFORMAT=\n", "DD.MM.YY", 5, 9, 94, "05.09.94",
       "Problem with 'DATEFORMAT=': Date format needs 8 characters\n"},
  };
  for (const DateCase& c : cases) {
    // The case's own format was just stored by ReadConfig, so the expected text checks reading and
    // printing together.
    Reset();
    std::string err = ReadConfig(std::string("[CONFIG]\n") + c.lines);
    DateText text = FormatDate(settings.date_format, c.day, c.month, c.year);
    EXPECT_STREQ(settings.date_format.text, c.format) << c.lines;
    EXPECT_STREQ(text.c_str(), c.text) << c.lines;
    EXPECT_EQ(err, c.err) << c.lines;
  }
}

// ---- Expected files ----

struct OurCase {
  std::string format;  // DATEFORMAT value, or "" for the default
  std::string line;
  // False for a line that is refused whole; the list must then stay empty and the fields below are
  // not compared.
  bool stored;
  std::string name;
  int64_t size;
  // Numbers the reader did not get to stay 0, as does the size; the version stays empty.
  int16_t day, month, year;
  std::string version;
  std::string err;
};

// A line is read from left to right: name, size, three date numbers in the order of the format,
// version. Reading stops at the first field that fails, and the entry keeps what came before.
// Under MM/DD/YY the text "05.09.94" gives month 5, then stops because '.' is not '/', so day and
// year stay 0. A name over 12 characters or a version over 4 drops the entry instead.
TEST_F(ConfigTest, ExpectedFileLines) {
  const std::string kTool = "TOOL.EXE";
  // A diagnostic shows a line of up to 40 characters whole and cuts a longer one to 37 plus "...".
  // "TOOL.EXE 840 " has 13 characters, so 13 + 27 = 40 is shown in full, while one more x leaves
  // 13 + 24 = 37 and the dots.
  const std::string x27(27, 'x');  // makes a line of exactly 40 characters
  const OurCase cases[] = {
      {"", "TOOL.EXE 840 05.09.94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"MM/DD/YY", "TOOL.EXE 840 09/05/94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"MM/DD/YY", "TOOL.EXE 840 05.09.94 1.20", true, kTool, 840, 0, 5, 0, "",
       "Problem with 'TOOL.EXE 840 05.09.94 1.20': Month not found\n"},
      {"YY-MM-DD", "TOOL.EXE 840 94-09-05 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"DD.YY.MM", "TOOL.EXE 840 05.94.09 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "TOOL.EXE 840", true, kTool, 840, 0, 0, 0, "",
       "Problem with 'TOOL.EXE 840': Day not found\n"},
      {"", "TOOL.EXE", true, kTool, 0, 0, 0, 0, "", "Problem with 'TOOL.EXE': Size not found\n"},
      {"", "TOOL.EXE big", true, kTool, 0, 0, 0, 0, "",
       "Problem with 'TOOL.EXE big': Size not found\n"},
      {"", "TOOL.EXE 840 05.09", true, kTool, 840, 5, 9, 0, "",
       "Problem with 'TOOL.EXE 840 05.09': Year not found\n"},
      {"", "TOOL.EXE 840 05.09.94", true, kTool, 840, 5, 9, 94, "",
       "Problem with 'TOOL.EXE 840 05.09.94': Version not found\n"},
      {"", "TOOL.EXE 840 05 .09.94 1.20", true, kTool, 840, 5, 0, 0, "",
       "Problem with 'TOOL.EXE 840 05 .09.94 1.20': Month not found\n"},
      {"", "TOOL.EXE 840 05. 09.\t94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "TOOL.EXE\t840\t05.09.94\t1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "  TOOL.EXE  840  05.09.94  1.20  ", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "TOOL.EXE 840 05.09.94 1.20 beta", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "TOOL.EXE 840 05.09.94V1.2", true, kTool, 840, 5, 9, 94, "V1.2", ""},
      {"", "tool.exe 840 05.09.94 v1.2", true, "tool.exe", 840, 5, 9, 94, "v1.2", ""},
      {"", "TOOL.EXE +840 -5.+9.94 1.20", true, kTool, 840, -5, 9, 94, "1.20", ""},
      {"", "TOOL.EXE 840 05.09.1994 1.20", true, kTool, 840, 5, 9, 1994, "1.20", ""},
      {"", "TOOL.EXE 840 05.03.101 1.20", true, kTool, 840, 5, 3, 101, "1.20", ""},
      {"", "TOOL.EXE 99999999999 05.09.94 1.20", true, kTool, 99999999999, 5, 9, 94, "1.20", ""},
      // A date number beyond the 16-bit range is held at the nearest limit,
      // so that it matches no real date; within the range it stays.
      {"", "TOOL.EXE 840 70000.09.94 1.20", true, kTool, 840, 32767, 9, 94, "1.20", ""},
      {"", "TOOL.EXE 13 05.09.65630 1.00", true, kTool, 13, 5, 9, 32767, "1.00", ""},
      {"", "TOOL.EXE 13 05.09.4294967390 1.00", true, kTool, 13, 5, 9, 32767, "1.00", ""},
      {"", "TOOL.EXE 13 99999999999999.09.94 1.00", true, kTool, 13, 32767, 9, 94, "1.00", ""},
      {"", "TOOL.EXE 13 05.-65527.94 1.00", true, kTool, 13, 5, -32768, 94, "1.00", ""},
      {"", "TOOL.EXE 13 05.09.-99999999999999999999 1.00", true, kTool, 13, 5, 9, -32768, "1.00",
       ""},
      {"", "TOOL.EXE 13 32767.-32768.32768 1.00", true, kTool, 13, 32767, -32768, 32767, "1.00",
       ""},
      {"DD%MM%YY", "TOOL.EXE 840 05%09%94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"DD%MM%YY", "TOOL.EXE 840 05.09.94 1.20", true, kTool, 840, 5, 0, 0, "",
       "Problem with 'TOOL.EXE 840 05.09.94 1.20': Month not found\n"},
      {"DD MM YY", "TOOL.EXE 840 05 09 94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"DD MM YY", "TOOL.EXE 840 05\t\t09   94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      // A white-space separator matches any run of white space, also none.
      {"DD MM YY", "T 1 05+09+94 1.0", true, "T", 1, 5, 9, 94, "1.0", ""},
      // Letters are upper-cased on install, separators too.
      {"ddxmmxyy", "TOOL.EXE 840 05X09X94 1.20", true, kTool, 840, 5, 9, 94, "1.20", ""},
      {"", "   ", true, "", 0, 0, 0, 0, "", "Problem with '   ': "},
      // The line is shown as names are: controls of 7-bit ASCII and C1
      // controls of UTF-8 as '?'; the entry keeps its bytes.
      {"", "T\x1b[2J.EXE 840", true, "T\x1b[2J.EXE", 840, 0, 0, 0, "",
       "Problem with 'T?[2J.EXE 840': Day not found\n"},
      {"",
       "T\xc2\x9b"
       "2J\x9b.EXE 840",
       true,
       "T\xc2\x9b"
       "2J\x9b.EXE",
       840, 0, 0, 0, "", "Problem with 'T?2J\x9b.EXE 840': Day not found\n"},
      {"", "ABCDEFGH.EXE 840 05.09.94 1.20", true, "ABCDEFGH.EXE", 840, 5, 9, 94, "1.20", ""},
      {"", "ABCDEFGHI.EXE 840 05.09.94 1.20", false, "", 0, 0, 0, 0, "",
       "Problem with 'ABCDEFGHI.EXE 840 05.09.94 1.20': Name longer than 12 characters\n"},
      {"", "ABCDEFGHI.EXE", false, "", 0, 0, 0, 0, "",
       "Problem with 'ABCDEFGHI.EXE': Name longer than 12 characters\n"},
      {"", "TOOL.EXE 840 05.09.94 1.20a", false, "", 0, 0, 0, 0, "",
       "Problem with 'TOOL.EXE 840 05.09.94 1.20a': Version longer than 4 characters\n"},
      {"", "TOOL.EXE 840 " + x27, true, kTool, 840, 0, 0, 0, "",
       "Problem with 'TOOL.EXE 840 " + x27 + "': Day not found\n"},
      {"", "TOOL.EXE 840 " + x27 + "x", true, kTool, 840, 0, 0, 0, "",
       "Problem with 'TOOL.EXE 840 " + x27.substr(0, 24) + "...': Day not found\n"},
  };
  for (const OurCase& c : cases) {
    Reset();
    std::string ini = "[CONFIG]\n";
    // The format has to stand before the entry, since it does not reach back to lines already
    // read.
    if (!c.format.empty()) ini += "DATEFORMAT=" + c.format + "\n";
    ini += "[OURFILES]\n" + c.line + "\n";
    std::string err = ReadConfig(ini);
    EXPECT_EQ(err, c.err) << c.line;
    if (!c.stored) {
      EXPECT_EQ(store.expected.first, nullptr) << c.line;
      // Nothing was stored, so the field checks below would go through a null pointer.
      continue;
    }
    // An assertion that ends the test, because the lines after it dereference the entry.
    ASSERT_NE(store.expected.first, nullptr) << c.line;
    EXPECT_EQ(store.expected.first->next, nullptr) << c.line;
    EXPECT_EQ(store.expected.first->name, c.name) << c.line;
    EXPECT_EQ(store.expected.first->size, c.size) << c.line;
    EXPECT_EQ(store.expected.first->day, c.day) << c.line;
    EXPECT_EQ(store.expected.first->month, c.month) << c.line;
    EXPECT_EQ(store.expected.first->year, c.year) << c.line;
    EXPECT_EQ(std::string(store.expected.first->version), c.version) << c.line;
  }
}

// B is read with the default format and A with MM/DD/YY, and both come to day 5, month 9. C is
// written the old way after the switch, so it stops at the first '.', where '/' is now wanted.
TEST_F(ConfigTest, DateFormatGovernsOnlyTheEntriesAfterIt) {
  std::string err = ReadConfig(
      "[OURFILES]\n"
      "B.EXE 840 05.09.94 1.20\n"
      "[CONFIG]\n"
      "DATEFORMAT=MM/DD/YY\n"
      "[OURFILES]\n"
      "A.EXE 840 09/05/94 1.20\n"
      "C.EXE 840 05.09.94 1.20\n");
  EXPECT_EQ(err, "Problem with 'C.EXE 840 05.09.94 1.20': Month not found\n");
  ASSERT_EQ(OurNames(), (Names{"A.EXE", "B.EXE", "C.EXE"}));
  // C.EXE is left out because its date was cut short. The loop has no null check: it relies on the
  // name assertion above, which guarantees that C.EXE is in the list.
  for (ExpectedFile* v = store.expected.first; v->name != "C.EXE"; v = v->next) {
    EXPECT_EQ(v->day, 5) << v->name;
    EXPECT_EQ(v->month, 9) << v->name;
    EXPECT_EQ(v->year, 94) << v->name;
  }
}

TEST_F(ConfigTest, ExpectedFilesAreSortedByteWise) {
  ReadConfig("[OURFILES]\nalpha.EXE 1\nZETA.EXE 2\nBETA.EXE 3\nZETA.EXE 4\n");
  // Upper case sorts before lower case, as 'Z' is 0x5A and 'a' is 0x61, so alpha.EXE comes last.
  EXPECT_EQ(OurNames(), (Names{"BETA.EXE", "ZETA.EXE", "ZETA.EXE", "alpha.EXE"}));
  // Entries of the same name keep the order of their lines: the ZETA.EXE of size 2 was read before
  // the one of size 4.
  EXPECT_EQ(store.expected.first->next->size, 2);
}

// A blank-only entry writes the prefix alone; the next diagnostic follows on
// the same line. The line is shown as names are: its tab as '?'.
TEST_F(ConfigTest, BlankEntryDiagnosticRunsOn) {
  std::string err = ReadConfig("[OURFILES]\n \t \nX.EXE\n");
  EXPECT_EQ(err, "Problem with ' ? ': Problem with 'X.EXE': Size not found\n");
  // The blank line still makes an entry, with an empty name, which sorts before all others.
  EXPECT_EQ(OurNames(), (Names{"", "X.EXE"}));
}

// ---- Settings ----

TEST_F(ConfigTest, PageLength) {
  // The stored length is the given number less 2, so 70 becomes 68, and where that is not above 4
  // the default 63 is stored: 7 gives 5, but 6 gives 63. The number is taken in 16 bits: 65606 -
  // 65536 = 70, again 68, while 32769 turns negative and gives 63. The key must start the line and
  // touch its '='.
  struct Case {
    const char* line;
    int16_t page_length;
  };
  const Case cases[] = {
      {"PAGELENGTH=70", 68},    {"pagelength=70", 68},       {"PAGELENGTH=  +70", 68},
      {"PAGELENGTH=7", 5},      {"PAGELENGTH=6", 63},        {"PAGELENGTH=-5", 63},
      {"PAGELENGTH=abc", 98},   {"PAGELENGTH=", 98},         {"PAGELENGTH= 70 lines", 68},
      {"PAGELENGTH=65606", 68}, {"PAGELENGTH=32767", 32765}, {"PAGELENGTH=32769", 63},
      {"PAGELENGTH =70", 98},   {" PAGELENGTH=70", 98},
  };
  for (const Case& c : cases) {
    Reset();
    // The first line stores 100 - 2 = 98, which tells the outcomes apart: 98 means the tested line
    // was ignored, 63 that it fell back to the default.
    ReadConfig(std::string("[CONFIG]\nPAGELENGTH=100\n") + c.line + "\n");
    EXPECT_EQ(settings.page_length, c.page_length) << c.line;
  }
}

// ---- Lines and sections ----

struct SectionCase {
  std::string ini;
  Names dirs, exts, products, ours;
  std::string err;
};

// A header is found anywhere in a line and in capitals only, so "[config]" is an ordinary
// directory line. Where two stand in one line the fixed order of the headers decides, not their
// place: "[OURFILES] [DIRECTORIES]" opens the directories. A ';' makes a comment in the first
// column alone, a CR goes only before the line end, and byte 0x1A ends the input.
TEST_F(ConfigTest, LinesAndSections) {
  const std::string x300(300, 'x');
  const std::string x78(78, 'x');
  const std::string x79(79, 'x');
  // The 79-character limit counts the line end: 78 x's and a line end fit, 79 and a line end do
  // not, yet 79 at the very end of the text do. A line is read in pieces of at most 254
  // characters, so of the 300-character comment the first 254 are skipped and the other 300 - 254
  // = 46 arrive as a line of their own.
  const SectionCase cases[] = {
      {"; only a comment\n\n;\n", {}, {}, {}, {}, ""},
      {"/srv/apps\n.EXE\nTOOL 1\n[nothing]\n", {}, {}, {}, {}, ""},
      {"[OURFILES]\nA.EXE 1 01.01.94 1.0\n[PRODUCTS]\nWORD\n", {}, {}, {"WORD.QLN"}, {"A.EXE"}, ""},
      {"   [EXTENSIONS]\n.EXE\n.*\n", {}, {".EXE", ".*"}, {}, {}, ""},
      {"[DIRECTORIES]\n[config]\n", {"[config]"}, {}, {}, {}, ""},
      {"[OURFILES] [DIRECTORIES]\n/srv\n", {"/srv"}, {}, {}, {}, ""},
      {"[PRODUCTS] [EXTENSIONS]\n.COM\n", {}, {".COM"}, {}, {}, ""},
      {"[EXTENSIONS]\n .EXE \n ;not a comment\n;a comment\nfile[PRODUCTS]\nP\n",
       {},
       {" .EXE ", " ;not a comment"},
       {"P.QLN"},
       {},
       ""},
      {"[DIRECTORIES]\r\n/srv/a\r\n\r\n/srv/b\rc\r\n", {"/srv/a", "/srv/b\rc"}, {}, {}, {}, ""},
      {"[EXTENSIONS]\n.EXE\n[PRODUCTS]\nP\n[EXTENSIONS]\n.DLL",
       {},
       {".EXE", ".DLL"},
       {"P.QLN"},
       {},
       ""},
      {"[EXTENSIONS]\n\n.A\x1a.B\n", {}, {".A"}, {}, {}, ""},
      {"[EXTENSIONS]\n.A\nx", {}, {".A"}, {}, {}, ""},
      {"[DIRECTORIES]\n;" + x300.substr(1) + "\n", {std::string(46, 'x')}, {}, {}, {}, ""},
      {"[DIRECTORIES]\n" + x78 + "\n" + x79 + "\n" + x79,
       {x78, x79},
       {},
       {},
       {},
       "Problem with '" + x78.substr(0, 37) + "...': Line longer than 79 characters\n"},
      {"[OURFILES]\n" + x79 + "\n",
       {},
       {},
       {},
       {},
       "Problem with '" + x78.substr(0, 37) + "...': Line longer than 79 characters\n"},
      {"[CONFIG]\nPAGELENGTH=" + x79 + "\n",
       {},
       {},
       {},
       {},
       "Problem with 'PAGELENGTH=" + x78.substr(0, 26) + "...': Line longer than 79 characters\n"},
      {"[EXTENSIONS]\n" + x78 + "\n" + x79 + "\n",
       {},
       {x78},
       {},
       {},
       "Problem with '" + x78.substr(0, 37) + "...': Line longer than 79 characters\n"},
      {"[PRODUCTS]\n" + x78 + "\n" + x79 + "\n",
       {},
       {},
       {x78 + ".QLN"},
       {},
       "Problem with '" + x78.substr(0, 37) + "...': Line longer than 79 characters\n"},
      {x300 + "\n[EXTENSIONS]\n", {}, {}, {}, {}, ""},
      {"[EXTENSIONS]\n" + std::string("a\0b\n", 4) + "\n", {}, {}, {}, {}, ""},
  };
  for (const SectionCase& c : cases) {
    Reset();
    std::string err = ReadConfig(c.ini);
    EXPECT_EQ(DirPaths(), c.dirs) << c.ini;
    EXPECT_EQ(ExtPatterns(), c.exts) << c.ini;
    EXPECT_EQ(ProductNames(), c.products) << c.ini;
    EXPECT_EQ(OurNames(), c.ours) << c.ini;
    EXPECT_EQ(err, c.err) << c.ini;
    EXPECT_STREQ(settings.date_format.text, "DD.MM.YY") << c.ini;
    // Both settings must still be the defaults, also after the overlong PAGELENGTH line, which is
    // refused before its value is used.
    EXPECT_EQ(settings.page_length, 63) << c.ini;
  }
}

TEST_F(ConfigTest, TheFileOfTheCurrentFolderIsRead) {
  TempDir dir;
  // Declared after dir and so destroyed before it, while the folder still exists.
  CurrentDir here(dir.path());
  ConfigReading reading;
  // With no QUILLAN.INI in the folder the call returns false; the same objects then serve for the
  // second call.
  EXPECT_FALSE(ReadConfiguration(RealHost(), store, settings, reading));
  // The CR LF line ends must not reach the stored values, or ".EXE" would not compare equal below.
  dir.Write("QUILLAN.INI", "[EXTENSIONS]\r\n.EXE\r\n[OURFILES]\r\nB 1\r\nA 2\r\n");
  EXPECT_TRUE(ReadConfiguration(RealHost(), store, settings, reading));
  EXPECT_EQ(ExtPatterns(), Names{".EXE"});
  EXPECT_EQ(OurNames(), (Names{"A", "B"}));
}

// ---- The subtree switch ----

TEST_F(ConfigTest, SubtreeSwitch) {
  // The switch is a '/' and one character, whatever it is, at the very end of the line with a
  // blank or tab before it. "/S" alone, "C:\\APPS/S" and a switch with a blank behind it are
  // therefore plain paths. Blanks before the switch are removed but a tab stays in the path, and a
  // backslash is added unless one is there.
  struct Case {
    const char* line;
    Names dirs;
    const char* err;
  };
  const Case cases[] = {
      {"C:\\APPS /S", {"C:\\APPS\\"}, ""},
      {"C:\\APPS", {"C:\\APPS"}, ""},
      {"C:\\APPS /S ", {"C:\\APPS /S "}, ""},
      {"C:\\APPS/S", {"C:\\APPS/S"}, ""},
      {"C:\\APPS\\ /S", {"C:\\APPS\\"}, ""},
      {"C:\\APPS   /x", {"C:\\APPS\\"}, ""},
      {"C:\\APPS \t /S", {"C:\\APPS \t\\"}, ""},
      {"C:\\APPS\t/S", {"C:\\APPS\t\\"}, ""},
      {"/srv/a", {"/srv/a"}, ""},
      {"/S", {"/S"}, ""},
      {" ", {" "}, ""},
      {"C:\\APPS ", {"C:\\APPS "}, ""},
      {" /S", {}, "Problem with ' /S': No directory before the switch\n"},
      {"   /S", {}, "Problem with '   /S': No directory before the switch\n"},
  };
  TempDir dir;
  // The expansion looks on the disk, so the cases run in an empty folder, where a name taken as
  // relative finds no subfolders to add.
  CurrentDir here(dir.path());
  for (const Case& c : cases) {
    Reset();
    std::string err = ReadConfig(std::string("[DIRECTORIES]\n") + c.line + "\n");
    EXPECT_EQ(DirPaths(), c.dirs) << c.line;
    EXPECT_EQ(err, c.err) << c.line;
  }
}

// The subtrees are expanded once every line is read, yet each stands right
// behind its own line's directory, before the next line's: the survey's
// order, and so the order of files of one name, is the lines' order.
TEST_F(ConfigTest, SubtreesStandBehindTheirLines) {
  TempDir dir;
  CurrentDir here(dir.path());
  dir.MkDir("a/x");
  dir.MkDir("b/z");
  dir.MkDir("c");
  std::string err = ReadConfig("[DIRECTORIES]\na /S\nc\nb /S\n[EXTENSIONS]\n.EXE\n");
  EXPECT_EQ(err, "");
  // Only the lines with a switch end in a backslash and bring subfolders along; c stands between
  // the two trees just as its line does.
  EXPECT_EQ(DirPaths(), (Names{"a\\", "a\\x\\", "c", "b\\", "b\\z\\"}));
  Reset();
  ReadConfig("[DIRECTORIES]\na /S\n");
  EXPECT_EQ(DirPaths(), (Names{"a\\", "a\\x\\"}));
  // A subtree put behind the last directory must move the tail too, or the next append would start
  // from the wrong record.
  EXPECT_EQ(store.dirs.last, store.dirs.first->next) << "the tail is the subtree's last record";
}

// [EXCLUDE] is a sixth section, found as the others are, after them: its
// lines are patterns, and one that is none is a problem the run goes past.
TEST_F(ConfigTest, ExcludeSection) {
  // The commented header changes nothing, while "x[EXCLUDE]y" does open the section, so "logs"
  // becomes a pattern and not an extension.
  std::string said = ReadConfig(
      "[DIRECTORIES]\nsrv\n[EXCLUDE]\nvar/cache\n**/*.log\na/***/b\n"
      "[EXTENSIONS]\n.EXE\n; [EXCLUDE] in a comment\nx[EXCLUDE]y\nlogs\n"
      "[EXCLUDE] [PRODUCTS]\nBASE\n");
  EXPECT_EQ(said, "Problem with 'a/***/b': Pattern holds ***\n");
  EXPECT_FALSE(settings.exclusions.empty());
  // The patterns are matched against the path given beside this directory line, without "srv" in
  // front.
  FolderPlace line{nullptr, "srv", {}};
  EXPECT_TRUE(settings.exclusions.Excludes(line, "var/cache"));
  EXPECT_TRUE(settings.exclusions.Excludes(line, "x/y.log"));
  EXPECT_TRUE(settings.exclusions.Excludes(line, "logs"));  // the line after "x[EXCLUDE]y"
  EXPECT_FALSE(settings.exclusions.Excludes(line, "x[EXCLUDE]y"));
  // "[PRODUCTS]" comes first among the headers, wherever it stands.
  EXPECT_EQ(ProductNames(), Names{"BASE.QLN"});
  EXPECT_EQ(ExtPatterns(), Names{".EXE"});
}

}  // namespace
