// The JSON Lines results and the audit page over an Audit: every verdict
// kind, entries from [OURFILES] and from reference lists, duplicates,
// missing entries, names that are hostile or not UTF-8, dates beyond four
// digits, path-list entries; every text checked against the schema.
#include "outputs/json_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "basics/dates.h"
#include "helpers.h"
#include "inputs/path_list_reader.h"
#include "judge/judge.h"
#include "options.h"
#include "outputs/html_report.h"
#include "records/path_list_entry.h"
#include "records/settings.h"
#include "records/sorting.h"
#include "results_check.h"
#include "rows.h"
#include "text_files.h"

namespace {

// Builds a small audit from hand-made records, writes it as JSON Lines and as an HTML page into a
// string, and compares the text. For the fixture tests, SetUp fills the store, sorts the lists and
// judges them into audit_, which Json and the page writer then read together with header_. A test
// that wants other records calls Reset, adds its own, sorts the lists it filled and calls Judge
// again before it writes anything. Plain tests beside the fixture check the helpers for times,
// dates, grouped numbers and escaped text.
class JsonReportTest : public StateTest {
 protected:
  // Every kind of verdict.
  void SetUp() override {
    // After the name come the size, day, month, year since 1900 and version: 54, 5, 9, 94 is a
    // file of 54 bytes dated 1994-09-05.
    Found(store, "CALC.EXE", 54, 5, 9, 94, "2.00");    // deviates from [OURFILES] in size
    Found(store, "EDIT.EXE", 38, 5, 9, 94, "1.20");    // ok against [OURFILES]
    Found(store, "EDIT.EXE", 43, 30, 11, 93, "1.10");  // the same name, deviates
    Found(store, "SHEET.DLL", 46, 1, 6, 96, "1.10");   // ok against the second entry of its name
    Found(store, "WRITE.EXE", 40, 12, 3, 95, "3.10");  // deviates from its reference entry
    Found(store, "GAME.EXE", 41, 7, 8, 97, "    ");    // unexpected, no version
    // This name, the next one and the version "<b> " carry markup, so the JSON and page tests can
    // see whether any of it comes through unescaped.
    Found(store, "<img src=x onerror=alert(1)>.EXE", 1, 1, 1, 100, "    ");
    Found(store, "\"><svg onload=alert(1)>.DLL", 2, 1, 1, 100, "<b> ");
    // The byte FF in the name and FE in the version belong to no UTF-8 text, which brings out the
    // _base64 members.
    Found(store, "NOT\xFFUTF8.EXE", 3, 31, 12, 207, "\xFE   ");  // the last day a host packs
    Found(store, "FAR.EXE", 4, 1, 1, 80, "    ");                // the first
    Expected(store, "CALC.EXE", 43, 5, 9, 94, "2.00");
    Expected(store, "EDIT.EXE", 38, 5, 9, 94, "1.20");
    // No found file has this name either, yet the results count one missing entry, the path-list
    // one added below. An entry given by name alone is not reported as missing.
    Reference(store, "HELP.DLL", 46, 20, 1, 105, "1.01", "OFFICE");
    Reference(store, "SHEET.DLL", 40, 1, 6, 96, "1.00", "OFFICE");
    Reference(store, "SHEET.DLL", 46, 1, 6, 96, "1.10", "OFFICEUP");
    Reference(store, "WRITE.EXE", 39, 12, 3, 95, "3.00", "OFFICE");
    // A path-list entry that no found file has: missing.
    ReadPathListText(std::string(kPathListMarker) +
                         "\ndir=srv file=HELP.DLL size=46 mtime=2005-01-20T08:00:00Z "
                         "version=1.01 product=OFFICE\n",
                     "HELP.QLN", store, said_);
    // Each list that holds records is sorted before Judge runs. The line numbers used in the tests
    // rest on this order.
    SortFound(store, nullptr);
    SortExpected(store, nullptr);
    SortReferences(store, nullptr);
    audit_ = Judge(store, nullptr);
    // Fixed values, so that the run line can be compared as a whole.
    header_.version = "3.00";
    header_.server = "SERVER";
    header_.started = "2026-12-25T09:30:00+01:00";
    header_.config = "/srv/quillan/QUILLAN.INI";
    header_.jobs = 1;
  }

  // Writes whatever audit_ holds at the time of the call. The status is not worked out from the
  // audit: the caller's number goes into the summary line as it is.
  std::string Json(int status = 0) {
    return Written([&](FILE* out) { WriteJsonTo(audit_, header_, status, out); });
  }

  // Filled by Judge from the store. After Reset it must be judged anew, or it would still stand
  // for the old records.
  Audit audit_;
  RunHeader header_;
  std::string said_;  // what the list readers said
};

TEST_F(JsonReportTest, WritesTheRunEveryFileInReportOrderTheMissingAndTheSummary) {
  std::string json = Json(6);
  std::vector<std::string> lines = Lines(json);
  // One run line, ten found files, one missing entry and the summary make 13. An ASSERT, because
  // the indexes below would run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 13u) << json;
  EXPECT_EQ(lines[0],
            "{\"record\":\"run\",\"quillan\":\"3.00\",\"server\":\"SERVER\","
            "\"started\":\"2026-12-25T09:30:00+01:00\","
            "\"config\":\"/srv/quillan/QUILLAN.INI\",\"jobs\":1}");
  // Sorted by bytes, as the report lists them.
  EXPECT_EQ(lines[1],
            "{\"record\":\"file\",\"path\":\"\\\"\\u003e\\u003csvg onload=alert(1)\\u003e.DLL\","
            "\"name\":\"\\\"\\u003e\\u003csvg onload=alert(1)\\u003e.DLL\",\"type\":\"file\","
            "\"size\":2,\"date\":\"2000-01-01\",\"version\":\"\\u003cb\\u003e\","
            "\"verdict\":\"unexpected\",\"differs\":[],\"expected\":[],\"duplicates\":0,"
            "\"mtime\":\"1970-01-01T00:00:00Z\"}");
  // Only the size differs, so "changes" holds one item, 43 expected against 54 found. "against" is
  // the index in "expected" of the entry the file was compared with. The unexpected file above has
  // neither member.
  EXPECT_EQ(
      lines[3],
      "{\"record\":\"file\",\"path\":\"CALC.EXE\",\"name\":\"CALC.EXE\",\"type\":\"file\","
      "\"size\":54,\"date\":\"1994-09-05\",\"version\":\"2.00\",\"verdict\":\"deviates\","
      "\"differs\":[\"size\"],\"changes\":[{\"field\":\"size\",\"expected\":43,\"found\":54}],"
      "\"expected\":[{\"source\":\"ourfiles\",\"name\":\"CALC.EXE\",\"size\":43,"
      "\"date\":\"1994-09-05\",\"version\":\"2.00\"}],\"against\":0,\"duplicates\":0,"
      "\"mtime\":\"1970-01-01T00:00:00Z\"}");
  // The EDIT.EXE of 38 bytes, which agrees with [OURFILES], comes first and carries the count of
  // the other file of its name.
  EXPECT_NE(lines[4].find("\"verdict\":\"ok\""), std::string::npos);
  EXPECT_NE(lines[4].find("\"duplicates\":1"), std::string::npos);
  // The second EDIT.EXE against the same entry: 43 for 38 bytes, 1993-11-30 for 1994-09-05, 1.10
  // for 1.20.
  EXPECT_NE(lines[5].find("\"differs\":[\"size\",\"date\",\"version\"]"), std::string::npos);
  // A version of four blanks becomes null, not an empty string. The date comes from the record's
  // day, month and year, while mtime is a field of its own that SetUp leaves at the epoch.
  EXPECT_EQ(lines[6],
            "{\"record\":\"file\",\"path\":\"FAR.EXE\",\"name\":\"FAR.EXE\",\"type\":\"file\","
            "\"size\":4,\"date\":\"1980-01-01\",\"version\":null,\"verdict\":\"unexpected\","
            "\"differs\":[],\"expected\":[],\"duplicates\":0,\"mtime\":\"1970-01-01T00:00:00Z\"}");
  // The readable member shows U+FFFD for the bad byte, and the _base64 member keeps the real
  // bytes. The version is cut of its trailing blanks before it is encoded: "/g==" is the single
  // byte FE.
  EXPECT_EQ(lines[8],
            "{\"record\":\"file\",\"path\":\"NOT\xEF\xBF\xBDUTF8.EXE\","
            "\"path_base64\":\"Tk9U/1VURjguRVhF\",\"name\":\"NOT\xEF\xBF\xBDUTF8.EXE\","
            "\"name_base64\":\"Tk9U/1VURjguRVhF\",\"type\":\"file\",\"size\":3,"
            "\"date\":\"2107-12-31\",\"version\":\"\xEF\xBF\xBD\",\"version_base64\":\"/g==\","
            "\"verdict\":\"unexpected\",\"differs\":[],\"expected\":[],\"duplicates\":0,"
            "\"mtime\":\"1970-01-01T00:00:00Z\"}");
  // Agrees with OFFICEUP's entry, the second of its name.
  EXPECT_NE(lines[9].find("\"verdict\":\"ok\""), std::string::npos);
  // "expected" lists both entries named SHEET.DLL, also OFFICE's, which does not agree. Counting
  // from 0, "against" 1 picks the second.
  EXPECT_NE(lines[9].find("\"product\":\"OFFICE\""), std::string::npos);
  EXPECT_NE(lines[9].find("\"against\":1"), std::string::npos);
  // 40 bytes for 39 and 3.10 for 3.00; the dates are equal, so "date" must not appear between the
  // two.
  EXPECT_NE(lines[10].find("\"verdict\":\"deviates\",\"differs\":[\"size\",\"version\"]"),
            std::string::npos);
  // A missing entry is written from the list's own fields: its path is dir and file joined by a
  // slash, and its date is the day of its mtime.
  EXPECT_EQ(lines[11],
            "{\"record\":\"missing\",\"verdict\":\"missing\",\"source\":\"list\","
            "\"product\":\"OFFICE\",\"name\":\"HELP.DLL\",\"type\":\"file\",\"size\":46,"
            "\"date\":\"2005-01-20\",\"version\":\"1.01\",\"path\":\"srv/HELP.DLL\","
            "\"mtime\":\"2005-01-20T08:00:00Z\"}");
  // The two ok files are EDIT.EXE of 38 bytes and SHEET.DLL; CALC.EXE, the other EDIT.EXE and
  // WRITE.EXE deviate, and five are unexpected. A file counts for the product of the entry it was
  // judged against, so SHEET.DLL adds to OFFICEUP and is no deviation of OFFICE.
  EXPECT_EQ(lines[12],
            "{\"record\":\"summary\",\"summary\":{\"files\":10,\"ok\":2,\"deviates\":3,"
            "\"unexpected\":5,\"missing\":1,"
            "\"ourfiles\":{\"ok\":1,\"deviates\":2},\"products\":[{\"product\":\"OFFICE\","
            "\"ok\":0,\"deviates\":1,\"missing\":1},{\"product\":\"OFFICEUP\",\"ok\":1,"
            "\"deviates\":0,\"missing\":0}]},\"status\":6}");
  // The schema check stands after the comparisons because GTEST_SKIP leaves the test: without a
  // validator the exact texts have still been compared. ValidateResults is called before
  // ValidatorMissing is asked.
  std::string faults = ValidateResults(json);
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

// A found file's path is normalised as its entries' paths are, so that
// `path` joins found files, entries and missing entries.
TEST_F(JsonReportTest, PathsAreThePathsEntriesAreMatchedBy) {
  // The first member is the parent directory and the second the name. The names mix slashes,
  // backslashes, doubled and trailing separators, which must all come out as single slashes.
  Dir top{{nullptr, "server/apps", {}}};
  Dir below{{nullptr, "server/apps\\office", {}}};
  Dir root{{nullptr, "\\", {}}};
  Dir doubled{{nullptr, "t//c/", {}}};
  Dir subtree{{nullptr, "t//c\\", {}}};
  Dir sub{{&subtree, "d", {}}};
  FoundFile f;
  f.name = "WRITE.EXE";
  // One builder serves directories that change from call to call, so a path must not keep anything
  // of the directory before it.
  PathBuilder paths;
  for (const Dir* dir : {&below, &top, &root, &doubled, &sub}) {
    f.dir = dir;
    // Two functions build the same path here. Their agreement alone could hide an error common to
    // both, so the texts below pin the result itself.
    EXPECT_EQ(paths.Of(f.dir, f.name), MatchPathOf(f)) << dir->name;
  }
  f.dir = &below;
  EXPECT_EQ(paths.Of(f.dir, f.name), "server/apps/office/WRITE.EXE");
  // The root keeps its one slash and gets no second one before the name.
  f.dir = &root;
  EXPECT_EQ(paths.Of(f.dir, f.name), "/WRITE.EXE");
  f.dir = &doubled;
  EXPECT_EQ(paths.Of(f.dir, f.name), "t/c/WRITE.EXE");
  // The parent's trailing backslash must not add an empty part: "t//c\" and "d" give "t/c/d".
  f.dir = &sub;
  EXPECT_EQ(paths.Of(f.dir, f.name), "t/c/d/WRITE.EXE");
}

// A path-list entry's date is the UTC day of its time, in any year.
TEST_F(JsonReportTest, AnEntrysDateIsTheDayOfItsTime) {
  // Drops what SetUp stored, so that the audit holds only the two entries below.
  Reset();
  ReadPathListText(std::string(kPathListMarker) +
                       "\ndir=srv file=FAR.EXE size=1 mtime=+040000-02-29T01:00:00Z version= "
                       "product=A\n"
                       "dir=srv file=NEAR.EXE size=1 mtime=1999-12-31T23:59:59Z version= "
                       "product=A\n",
                   "SRV.QLN", store, said_);
  SortFound(store, nullptr);
  SortReferences(store, nullptr);
  audit_ = Judge(store, nullptr);
  std::string json = Json(0);
  // The list writes the year with six digits, +040000, and the result with as many as it needs,
  // +40000. The year 40000 is a leap year, so 29 February stands.
  EXPECT_NE(
      json.find("\"name\":\"FAR.EXE\",\"type\":\"file\",\"size\":1,\"date\":\"+40000-02-29\""),
      std::string::npos)
      << json;
  // One second before midnight UTC. Taken in a local time east of Greenwich, the day would already
  // be 2000-01-01.
  EXPECT_NE(json.find("\"name\":\"NEAR.EXE\",\"type\":\"file\",\"size\":1,\"date\":\"1999-12-31\""),
            std::string::npos)
      << json;
}

TEST_F(JsonReportTest, AnEmptyAuditStillHasItsRunAndSummary) {
  Reset();
  audit_ = Judge(store, nullptr);
  std::string json = Json(0);
  // The run line and the summary do not depend on any record, so a reader finds both even when
  // nothing was audited.
  EXPECT_EQ(Lines(json).size(), 2u) << json;
  std::string faults = ValidateResults(json);
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

// The last number is the offset from UTC in minutes, with its sign taken apart from hours and
// minutes: -570 is 9 hours 30, written -09:30, and 765 is +12:45. A zero offset is written +00:00,
// and a year beyond four digits gets a plus sign.
TEST(IsoLocalTimeTest, WritesTheOffsetWithItsSign) {
  struct Case {
    LocalTime time;
    const char* text;
  } cases[] = {
      {{{25, 12, 2026}, 9, 5, 7, 60}, "2026-12-25T09:05:07+01:00"},
      {{{1, 1, 1995}, 0, 0, 0, -570}, "1995-01-01T00:00:00-09:30"},
      {{{29, 2, 2024}, 23, 59, 59, 0}, "2024-02-29T23:59:59+00:00"},
      {{{31, 12, 12000}, 12, 0, 0, 765}, "+12000-12-31T12:00:00+12:45"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoLocalTime(c.time), c.text);
}

// The audit page: the names as text, the data block whole.
TEST_F(JsonReportTest, ThePageShowsEveryNameAsTextAndKeepsItsDataBlockWhole) {
  // The server name reaches the page by way of the header, not of a record, so it needs a hostile
  // value of its own.
  header_.server = "<script>alert(1)</script>";
  std::string page =
      Written([&](FILE* out) { WriteHtmlTo(audit_, header_, 6, kHtmlPageEntries, out); });
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<svg onload"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // One data block, ended by its own end tag only.
  std::size_t data = page.find("<script type=\"application/json\" id=\"quillan-data\">");
  // Without the data block the searches below would start from npos and prove nothing, hence an
  // ASSERT.
  ASSERT_NE(data, std::string::npos);
  std::size_t end = page.find("</script>", data);
  // Inside a script element "<!--" can change how an HTML parser looks for the end tag, so the
  // data must not contain it.
  EXPECT_EQ(page.find("<!--", data), std::string::npos);
  // After the data block's own start tag, the next "<script" has to be the page's own script,
  // which begins after the block has ended.
  EXPECT_EQ(page.find("<script", data + 1), page.find("<script>", end));
  EXPECT_EQ(Count(page, "<script"), 2u);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
  // The second argument is given when the text is a page rather than plain JSON Lines.
  std::string faults = ValidateResults(page, true);
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

// The text of the page's element that `start` begins, up to `end`.
std::string Between(const std::string& page, const std::string& start, const std::string& end) {
  // The result begins with start itself and leaves out end. A start that is not found gives "",
  // and an end that is not found gives the rest of the page, as substr cuts the count to what is
  // there.
  std::size_t first = page.find(start);
  if (first == std::string::npos) return "";
  return page.substr(first, page.find(end, first) - first);
}

// Beyond its most entries the page lists only those that are not ok and
// says so at its top; up to them it is the page it always was.
TEST_F(JsonReportTest, APageOfMoreEntriesThanItsMostListsOnlyThoseNotOk) {
  auto page = [&](int64_t most) {
    return Written([&](FILE* out) { WriteHtmlTo(audit_, header_, 6, most, out); });
  };
  const std::string whole = page(kHtmlPageEntries);
  // The limit is inclusive: 11 entries with a limit of 11 still give the whole page, and a limit
  // of 10 cuts it.
  EXPECT_EQ(page(11), whole);  // 10 files and a missing entry
  EXPECT_EQ(whole.find("id=\"cut\""), std::string::npos);
  // Of the 11 entries two are ok, which leaves three deviations, five unexpected files and one
  // missing entry: the 9 of the line.
  const std::string cut = page(10);
  EXPECT_NE(cut.find("</p>\n<p class=\"cut\" id=\"cut\">This page lists only the 9 entries "
                     "that are not ok: the audit has 11 entries, more than 10.</p>\n</header>"),
            std::string::npos);
  EXPECT_NE(cut.find("<h2>Entries that are not ok</h2>"), std::string::npos);
  EXPECT_NE(whole.find("<h2>All files</h2>"), std::string::npos);
  // The summary and the deviations stand as on the whole page.
  for (const char* section : {"<section id=\"summary\">", "<section id=\"deviations\">"}) {
    EXPECT_EQ(Between(cut, section, "</section>"), Between(whole, section, "</section>"));
    // Keeps the comparison above from passing on two empty texts, which is what Between gives for
    // a section that is absent.
    EXPECT_NE(Between(cut, section, "</section>"), "");
  }
  // The data: the lines of --json but those of the ok files.
  std::vector<std::string> expected;
  for (const std::string& line : Lines(Json(6))) {
    // The summary line has "ok" counts but no "verdict":"ok", so it stays, and its counts are
    // still those of the whole audit.
    if (line.find("\"verdict\":\"ok\"") == std::string::npos) expected.push_back(line);
  }
  const std::string block = "<script type=\"application/json\" id=\"quillan-data\">\n";
  std::vector<std::string> data = Lines(Between(cut, block, "</script>").substr(block.size()));
  EXPECT_EQ(data, expected);
  // 13 lines less the two ok files.
  EXPECT_EQ(data.size(), 11u);
  std::string faults = ValidateResults(cut, true);
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
}

// The line of a cut page in its words for one entry, and for none.
TEST_F(JsonReportTest, TheLineOfACutPageSaysOneEntryAndNone) {
  // Each limit lies one below the number of entries, ok and unexpected together, as the line
  // appears only on a cut page.
  const struct {
    int ok, unexpected;
    int64_t most;
    const char* line;
  } cases[] = {
      {2, 0, 1,
       "This page lists no entries, as every one is ok: the audit has 2 entries, "
       "more than 1."},
      {1, 1, 1,
       "This page lists only the 1 entry that is not ok: the audit has 2 entries, "
       "more than 1."},
      {0, 1, 0,
       "This page lists only the 1 entry that is not ok: the audit has 1 entry, "
       "more than 0."},
  };
  for (const auto& c : cases) {
    // Every case needs a store of its own; records of the case before would add to the counts.
    Reset();
    // An [OURFILES] entry with the same values makes each of these files ok. The ODD files get no
    // entry and so become unexpected.
    for (int i = 0; i < c.ok; ++i) {
      std::string name = "OK" + std::to_string(i) + ".EXE";
      Found(store, name, 38, 5, 9, 94, "1.20");
      Expected(store, name, 38, 5, 9, 94, "1.20");
    }
    for (int i = 0; i < c.unexpected; ++i) {
      Found(store, "ODD" + std::to_string(i) + ".EXE", 38, 5, 9, 94, "1.20");
    }
    SortFound(store, nullptr);
    SortExpected(store, nullptr);
    audit_ = Judge(store, nullptr);
    std::string page = Written([&](FILE* out) { WriteHtmlTo(audit_, header_, 0, c.most, out); });
    // The id before the text and the end tag after it pin the whole sentence, not just a part of
    // it.
    EXPECT_NE(page.find(std::string("id=\"cut\">") + c.line + "</p>"), std::string::npos) << c.line;
  }
}

// The manual page and the help name the most entries a page lists whole.
TEST(GroupedNumberTest, TheManualAndTheHelpNameTheMostEntriesOfAWholePage) {
  // Ties the manual and the help text to the constant: whoever changes kHtmlPageEntries has to
  // change the number in both, or this test fails.
  const std::string most = GroupedNumber(kHtmlPageEntries);
  std::string manual = ReadFileBytes(std::string(QUILLAN_SOURCE_DIR) + "/doc/quillan.1.in");
  EXPECT_NE(manual.find("An audit of more than " + most + " entries"), std::string::npos);
  EXPECT_NE(manual.find("in place of " + most), std::string::npos);
  std::string help = Written([](FILE* out) { WriteHelp(out); });
  EXPECT_NE(help.find("beyond " + most + " entries"), std::string::npos) << help;
}

TEST(GroupedNumberTest, PutsACommaBetweenGroupsOfThreeDigits) {
  // 999 and 1000 lie on either side of the first comma. The minus sign does not count as a digit,
  // so no comma follows it directly.
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {200000, "200,000"},
      {10000000, "10,000,000"},
      {-1234567, "-1,234,567"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupedNumber(c.value), c.text);
}

// Both kinds of quotes are escaped, so the text also fits into an attribute. A tab is replaced by
// U+FFFD like a byte that is not UTF-8; in the last case only FF is replaced and the valid letter
// after it stays.
TEST(HtmlTextTest, EscapesMarkupAndReplacesWhatIsNotText) {
  const char* cases[][2] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
      {"</script>", "&lt;/script&gt;"},
      {"tab\there", "tab\xEF\xBF\xBDhere"},
      {"\xFF\xC3\xBC", "\xEF\xBF\xBD\xC3\xBC"},
  };
  for (const auto& c : cases) {
    // AppendHtmlText adds to what is there, so each case starts with an empty string.
    std::string out;
    AppendHtmlText(out, c[0]);
    EXPECT_EQ(out, c[1]) << c[0];
  }
}

// Years of entries beyond four digits take ISO 8601's expanded form; a day
// or month that no calendar has gives "".
TEST(RecordDateTest, FourDigitsOrTheExpandedForm) {
  // Years count from 1900: 8099 is 9999, the last with four digits, and 8100 is +10000. Year 0
  // still has four digits, but -1 is written with a sign and five.
  const struct {
    int day, month, year;  // year since 1900
    const char* date;
  } cases[] = {
      {1, 1, 80, "1980-01-01"},
      {31, 12, 8099, "9999-12-31"},
      {1, 1, 8100, "+10000-01-01"},
      {1, 1, -1900, "0000-01-01"},
      {1, 1, -1901, "-00001-01-01"},
      {0, 1, 80, ""},
      {1, 13, 80, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordDate(c.day, c.month, c.year), c.date) << c.date;
  }
}

// Files judged by path: the path-list entries of their path with their
// path, time, digest and mode, the file's own digest and mode, a deviation
// in the fields only path lists hold.
TEST_F(JsonReportTest, FilesJudgedByTheirPathShowTheEntriesOfThePath) {
  Reset();
  // The 64 hex digits of the 32 bytes of 0xaa that the found file gets below.
  const std::string digest(64, 'a');
  // Two entries share the path srv/TOOL.EXE and differ in size, so the verdict depends on
  // comparing the file with both.
  ReadPathListText(std::string(kPathListMarker) +
                       "\ndir=srv file=TOOL.EXE size=9 mtime=2024-01-02T03:04:05Z version=1.2 "
                       "product=A\n"
                       "dir=srv file=TOOL.EXE size=100 mtime=2024-01-02T03:04:05Z version=1.2 "
                       "product=B sha256=" +
                       digest +
                       " mode=04755 owner=0 group=7\n"
                       "dir=srv file=BAD.EXE size=5 mtime=2024-01-02T03:04:05Z version= "
                       "product=A mode=0644 owner=0 group=0\n",
                   "SRV.QLN", store, said_);
  // The found files keep a pointer to this directory, so it has to live until the last result is
  // written.
  Dir dir;
  dir.name = "srv";
  FoundFile* tool = Found(store, "TOOL.EXE", 100, 2, 1, 124, "1.2 ");
  tool->dir = &dir;
  tool->mtime = 1704164645;  // 2024-01-02T03:04:05Z
  FileDetails details;
  details.has_digest = true;
  std::memset(details.digest, 0xaa, sizeof details.digest);
  details.has_mode = true;
  details.mode = 04755;
  details.group = 7;
  store.SetDetails(*tool, details);
  FoundFile* bad = Found(store, "BAD.EXE", 5, 2, 1, 124, "    ");
  bad->dir = &dir;
  // One second after the entry's time: the date is the same and only mtime tells them apart.
  bad->mtime = 1704164646;
  // has_mode tells a mode of 0000 from no mode at all, so the zero is compared and written instead
  // of being left out.
  FileDetails mode_zero;
  mode_zero.has_mode = true;  // mode 0000
  store.SetDetails(*bad, mode_zero);
  SortFound(store, nullptr);
  SortReferences(store, nullptr);
  audit_ = Judge(store, nullptr);
  std::vector<std::string> lines = Lines(Json(6));
  // The run, BAD.EXE, TOOL.EXE and the summary. Product A's entry for TOOL.EXE is not missing,
  // since a file was found at its path.
  ASSERT_EQ(lines.size(), 4u);
  // The JSON writes a mode in octal with at least three digits: 644 and 000 here, 4755 for
  // TOOL.EXE. Owner and group are 0 on both sides and so do not count as differences.
  EXPECT_EQ(lines[1],
            "{\"record\":\"file\",\"path\":\"srv/BAD.EXE\",\"name\":\"BAD.EXE\",\"type\":\"file\","
            "\"size\":5,\"date\":\"2024-01-02\",\"version\":null,\"verdict\":\"deviates\","
            "\"differs\":[\"mtime\",\"mode\"],\"changes\":[{\"field\":\"mtime\","
            "\"expected\":\"2024-01-02T03:04:05Z\",\"found\":\"2024-01-02T03:04:06Z\"},"
            "{\"field\":\"mode\",\"expected\":\"644\",\"found\":\"000\"}],"
            "\"expected\":[{\"source\":\"list\",\"product\":\"A\",\"name\":\"BAD.EXE\","
            "\"type\":\"file\",\"size\":5,\"date\":\"2024-01-02\",\"version\":null,"
            "\"path\":\"srv/BAD.EXE\",\"mtime\":\"2024-01-02T03:04:05Z\",\"mode\":\"644\","
            "\"owner\":0,\"group\":0}],\"against\":0,\"duplicates\":0,"
            "\"mtime\":\"2024-01-02T03:04:06Z\",\"mode\":\"000\",\"owner\":0,\"group\":0}");
  const std::string tool_line = lines[2];
  EXPECT_NE(tool_line.find("\"verdict\":\"ok\""), std::string::npos) << tool_line;
  // 100 bytes agree with product B's entry, the second of the path, and not with the 9 of product
  // A's.
  EXPECT_NE(tool_line.find("\"against\":1"), std::string::npos) << tool_line;
  EXPECT_NE(tool_line.find("\"duplicates\":0,\"mtime\":\"2024-01-02T03:04:05Z\",\"sha256\":\"" +
                           digest + "\",\"mode\":\"4755\",\"owner\":0,\"group\":7}"),
            std::string::npos)
      << tool_line;
  EXPECT_NE(lines[3].find("\"products\":[{\"product\":\"A\",\"ok\":0,\"deviates\":1,"
                          "\"missing\":0},{\"product\":\"B\",\"ok\":1,\"deviates\":0,"
                          "\"missing\":0}]"),
            std::string::npos)
      << lines[3];
  std::string faults = ValidateResults(Json(6));
  if (ValidatorMissing()) GTEST_SKIP() << SkipReason();
  EXPECT_EQ(faults, "");
  // The page lists the deviation by its path, with the fields it differs in.
  std::string page =
      Written([&](FILE* out) { WriteHtmlTo(audit_, header_, 6, kHtmlPageEntries, out); });
  // The page writes modes with four digits, unlike the JSON, and the arrow's ">" is escaped like
  // any other text.
  EXPECT_NE(page.find("<td class=\"changes\">mtime 2024-01-02T03:04:05Z -&gt; "
                      "2024-01-02T03:04:06Z, mode 0644 -&gt; 0000</td>"),
            std::string::npos)
      << page;
}

}  // namespace
