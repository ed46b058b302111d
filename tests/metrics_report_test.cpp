// The run's figures in the Prometheus text format: the families and their
// samples, label values that no name can break, numbers a reader takes back
// as they were, and a run that ended before judging.
#include "outputs/metrics_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "basics/text.h"
#include "helpers.h"

namespace {

// Runs the writer against a FILE* and returns what it wrote, so the tests compare the text itself.
std::string Metrics(const RunFigures& figures) {
  return Written([&](FILE* out) { WriteMetricsTo(figures, out); });
}

// A run whose figures fit together: the lists' ok counts 30 and 10 make 40, their deviating ones 1
// and 1 make 2, their missing ones 2 and 1 make 3. The 43 files surveyed are 40 + 2 + 1, as a
// missing entry has no file. Tests change single fields of it; keep the sums when changing numbers
// here.
RunFigures JudgedRun(const std::string& server) {
  RunFigures figures;
  figures.server = server;
  figures.judged = true;
  figures.ok = 40;
  figures.deviates = 2;
  figures.unexpected = 1;
  figures.missing = 3;
  // Each list gives its name, then ok, deviates and missing, in that order.
  figures.lists = {{"BASE", 30, 1, 2}, {"[OURFILES]", 10, 1, 1}};
  figures.files_surveyed = 43;
  figures.bytes_read = 5000000000;  // past 32 bits
  figures.bytes_digested = 123456789;
  figures.duration_seconds = 12.25;
  figures.end_timestamp = 1798761600;
  figures.exit_status = 6;
  return figures;
}

// True if `text` is well-formed UTF-8 throughout.
bool WellFormed(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t length = Utf8SequenceLength(rest);
    // A length of 0 marks bytes that start no valid sequence. It must end the loop, since removing
    // 0 bytes would never get further.
    if (length == 0) return false;
    rest.remove_prefix(length);
  }
  return true;
}

// Compares the whole text, so the order of families, of verdicts within them and of labels is
// fixed here along with the help wording. A new family or a reworded help line has to be entered
// in this literal too.
TEST(MetricsReportTest, WritesEveryFamilyOfAJudgedRun) {
  EXPECT_EQ(Metrics(JudgedRun("FS01")),
            "# HELP quillan_entries Entries of the last audit by verdict: files that are ok, "
            "files that deviate from what is expected, files nobody expects, expected files not "
            "found.\n"
            "# TYPE quillan_entries gauge\n"
            "quillan_entries{server=\"FS01\",verdict=\"ok\"} 40\n"
            "quillan_entries{server=\"FS01\",verdict=\"deviates\"} 2\n"
            "quillan_entries{server=\"FS01\",verdict=\"unexpected\"} 1\n"
            "quillan_entries{server=\"FS01\",verdict=\"missing\"} 3\n"
            "# HELP quillan_list_entries Entries of each reference list in the last audit by "
            "verdict: files that agree with an entry, files that deviate from one, entries no "
            "file has.\n"
            "# TYPE quillan_list_entries gauge\n"
            "quillan_list_entries{server=\"FS01\",list=\"BASE\",verdict=\"ok\"} 30\n"
            "quillan_list_entries{server=\"FS01\",list=\"BASE\",verdict=\"deviates\"} 1\n"
            "quillan_list_entries{server=\"FS01\",list=\"BASE\",verdict=\"missing\"} 2\n"
            "quillan_list_entries{server=\"FS01\",list=\"[OURFILES]\",verdict=\"ok\"} 10\n"
            "quillan_list_entries{server=\"FS01\",list=\"[OURFILES]\",verdict=\"deviates\"} 1\n"
            "quillan_list_entries{server=\"FS01\",list=\"[OURFILES]\",verdict=\"missing\"} 1\n"
            "# HELP quillan_files_surveyed Files the last audit surveyed (in a full survey, "
            "entries of every type).\n"
            "# TYPE quillan_files_surveyed gauge\n"
            "quillan_files_surveyed{server=\"FS01\"} 43\n"
            "# HELP quillan_bytes_read Bytes the last audit read from surveyed files.\n"
            "# TYPE quillan_bytes_read gauge\n"
            "quillan_bytes_read{server=\"FS01\"} 5000000000\n"
            "# HELP quillan_bytes_digested Bytes the last audit digested.\n"
            "# TYPE quillan_bytes_digested gauge\n"
            "quillan_bytes_digested{server=\"FS01\"} 123456789\n"
            "# HELP quillan_run_duration_seconds Wall time of the last audit in seconds.\n"
            "# TYPE quillan_run_duration_seconds gauge\n"
            "quillan_run_duration_seconds{server=\"FS01\"} 12.25\n"
            "# HELP quillan_last_run_end_timestamp_seconds When the last audit ended, in seconds "
            "since 1970 (UTC).\n"
            "# TYPE quillan_last_run_end_timestamp_seconds gauge\n"
            "quillan_last_run_end_timestamp_seconds{server=\"FS01\"} 1798761600\n"
            "# HELP quillan_last_run_exit_status Exit status of the last audit: 0 done, 6 a file "
            "is not ok (--strict); see the manual page.\n"
            "# TYPE quillan_last_run_exit_status gauge\n"
            "quillan_last_run_exit_status{server=\"FS01\"} 6\n");
}

TEST(MetricsReportTest, RunThatEndedBeforeJudgingWritesItsEndOnly) {
  RunFigures figures = JudgedRun("FS01");
  // The counts and lists stay filled in, which shows that the judged flag, not empty figures,
  // keeps their families out.
  figures.judged = false;
  figures.exit_status = 2;
  std::string text = Metrics(figures);
  std::vector<std::string> samples;
  for (const std::string& line : Lines(text)) {
    if (line[0] != '#') samples.push_back(line);
  }
  EXPECT_EQ(samples, (std::vector<std::string>{
                         "quillan_run_duration_seconds{server=\"FS01\"} 12.25",
                         "quillan_last_run_end_timestamp_seconds{server=\"FS01\"} 1798761600",
                         "quillan_last_run_exit_status{server=\"FS01\"} 2",
                     }));
  // Counts the header lines as well: a family without samples must not leave its help or type line
  // behind.
  EXPECT_EQ(Count(text, "# HELP "), 3u);
  EXPECT_EQ(Count(text, "# TYPE "), 3u);
}

TEST(MetricsReportTest, LabelValuesAreEscapedAndMadeUtf8) {
  // U+FFFD, the replacement character, in UTF-8. One stands for each byte that is no part of a
  // valid sequence, not one for each broken sequence: the two bytes E2 82 give two, the four bytes
  // F4 90 80 80 give four.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string value;
  } cases[] = {
      {"FS01", "FS01"},
      {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
      {"\\n", "\\\\n"},  // a backslash and a letter, not a line feed
      {"\"\"", "\\\"\\\""},
      // Other controls are no concern of the format and stay as they are.
      {std::string("t\tr\rz\0e", 7), std::string("t\tr\rz\0e", 7)},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"A\x80Z", "A" + r + "Z"},                 // a stray continuation byte
      {"\xE2\x82", r + r},                       // a sequence cut short
      {"\xC0\xAF", r + r},                       // an overlong slash
      {"\xED\xA0\x80", r + r + r},               // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // past U+10FFFF
      {"\xFF\"\xFE\n", r + "\\\"" + r + "\\n"},  // a quote after a bad byte still escaped
  };
  for (const Case& c : cases) {
    // Backslash, quote and line feed gain a backslash; valid UTF-8 passes through unchanged. The
    // case with a zero byte is built with its length, 7, as the literal would otherwise end at
    // that byte.
    EXPECT_EQ(MetricsLabelValue(c.bytes), c.value) << c.bytes;
  }
}

TEST(MetricsReportTest, HostileNamesStayInsideTheirQuotes) {
  // Written raw, the quote and brace would close the label, and the line feed would begin a line
  // of its own. The two bytes at the end are not UTF-8: FF never is, and C3 lacks its second byte.
  const std::string server = "FS\"01\\\n} 1\n\xFF\xC3";
  RunFigures figures = JudgedRun(server);
  figures.lists = {{"B\"A\nSE\\", 1, 2, 3}, {"\xE9t\xE9", 4, 5, 6}};
  std::string text = Metrics(figures);
  EXPECT_TRUE(WellFormed(text));
  std::vector<std::string> lines = Lines(text);
  // 8 families with a help line, a type line and their samples: 4 + 6 + 6.
  EXPECT_EQ(lines.size(), 8u * 2 + 4 + 6 + 6);
  // The server label as it must stand in every sample: quote, backslash and both line feeds
  // escaped, then one replacement character for each of the two bad bytes.
  const std::string shown = "server=\"FS\\\"01\\\\\\n} 1\\n\xEF\xBF\xBD\xEF\xBF\xBD\"";
  for (const std::string& line : lines) {
    if (line[0] == '#') continue;
    EXPECT_NE(line.find(shown), std::string::npos) << line;
  }
  // Three each, one sample for every verdict of the list.
  EXPECT_EQ(Count(text, "list=\"B\\\"A\\nSE\\\\\""), 3u);
  EXPECT_EQ(Count(text, "list=\"\xEF\xBF\xBDt\xEF\xBF\xBD\""), 3u);
}

// Lists are one series when their names are equal after replacement, not only when their bytes
// are: X\xFF and X\xFE both read X and U+FFFD. The format allows a series only once, so their
// counts are added up.
TEST(MetricsReportTest, ListsThatReadTheSameAreOneSeries) {
  RunFigures figures = JudgedRun("FS01");
  // Two names that differ only in bytes that are not UTF-8, and a list
  // named twice.
  figures.lists = {{"X\xFF", 1, 2, 3}, {"BASE", 1, 0, 0}, {"X\xFE", 10, 20, 30}, {"BASE", 2, 0, 1}};
  std::string text = Metrics(figures);
  // Four lists become two series of three verdicts: 6 samples, not 12.
  EXPECT_EQ(Count(text, "quillan_list_entries{"), 6u);
  // 1 + 10 for ok and, below, 3 + 30 for missing; BASE, named twice with the same bytes, gives 1 +
  // 2.
  EXPECT_EQ(Count(text, "list=\"X\xEF\xBF\xBD\",verdict=\"ok\"} 11\n"), 1u);
  EXPECT_EQ(Count(text, "list=\"X\xEF\xBF\xBD\",verdict=\"missing\"} 33\n"), 1u);
  EXPECT_EQ(Count(text, "list=\"BASE\",verdict=\"ok\"} 3\n"), 1u);
  // The first list named comes first.
  EXPECT_LT(text.find("list=\"X"), text.find("list=\"BASE\""));
}

TEST(MetricsReportTest, RunWithoutListsWritesNoEmptyFamily) {
  RunFigures figures = JudgedRun("FS01");
  figures.lists.clear();
  // Searches without the opening brace, so a help or type line left without samples would be
  // counted too.
  EXPECT_EQ(Count(Metrics(figures), "quillan_list_entries"), 0u);
}

// A number is written in no more digits than it needs to read back as the same double: 0.1 stays
// 0.1, while 123456789.123 keeps all its 12 digits, which six significant ones would lose.
TEST(MetricsReportTest, NumbersReadBackAsTheyWere) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {12.25, "12.25"},
      {0.1, "0.1"},
      {86399.999999, "86399.999999"},
      {1e-7, "1e-07"},
      {123456789.123, "123456789.123"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    std::string text = MetricsNumber(c.value);
    EXPECT_EQ(text, c.text);
    // NaN is not equal even to itself, so the comparison would fail for it; the values that are
    // not finite are checked by their text alone.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
  }
}

}  // namespace
