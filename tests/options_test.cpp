// The names the command line gives.
#include "options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basics/paths.h"

namespace {

TEST(OptionsTest, DeviceNames) {
  // Letter case does not count, nor does anything from the first dot on: nul.tar.gz is judged by
  // nul. A blank before that dot is dropped too, so "CON .txt" still matches.
  for (const char* name : {"CON", "con", "Con.RPT", "PRN", "AUX.x", "NUL", "nul.tar.gz", "COM1",
                           "com9.dat", "LPT1", "lpt9", "CON .txt"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  // The whole stem must match, with one digit from 1 to 9 after COM or LPT, so COM0 and COM10 pass
  // as ordinary names. In ".CON" nothing stands before the dot.
  for (const char* name :
       {"CONSOLE", "CON1", "COM0", "COM10", "LPT", "NULL.txt", "XCON", "SERVER", "", ".CON"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

TEST(OptionsTest, TagLengthKeepsCharactersWhole) {
  EXPECT_EQ(TagLength("SERVER"), 6u);
  EXPECT_EQ(TagLength("FILESERVER01"), 8u);
  // The limit is 8 bytes. Here the two-byte character would fill bytes 8 and 9, so the cut moves
  // back to 7; below, 6 + 3 and 5 + 4 bytes overrun in the same way.
  EXPECT_EQ(TagLength("ABCDEFG\xc3\xa9"), 7u);
  EXPECT_EQ(TagLength("ABCDEF\xe2\x82\xac"), 6u);
  EXPECT_EQ(TagLength("ABCDE\xf0\x9f\x98\x80X"), 5u);
  EXPECT_EQ(TagLength("ABCDEFG\x80\x80"), 8u);  // no UTF-8: cut where it is
}

// The characters a host refuses, and what the message says of them.
TEST(OptionsTest, PlainNamesUnderTheRulesOfEachHost) {
  // The refused set is an argument, so the rules of both hosts are tested on either one.
  const std::string_view posix = "/\\:";
  const std::string_view windows = "/\\:*?\"<>|";
  EXPECT_EQ(RefusedNameMessage(posix), "must not contain / \\ : or control characters\n");
  EXPECT_EQ(RefusedNameMessage(windows),
            "must not contain / \\ : * ? \" < > | or control characters\n");
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  // Control characters, 0x7f among them, fail under both sets though neither lists them, while
  // bytes of 0x80 and above pass.
  const Case cases[] = {
      {"SERVER", true, true},   {"A*B", true, false},     {"A|B", true, false},
      {"a/b", false, false},    {"x\\y", false, false},   {"C:", false, false},
      {"AB\x1b", false, false}, {"AB\x7f", false, false}, {"caf\xc3\xa9", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainName(c.name, std::strlen(c.name), posix), c.posix);
    EXPECT_EQ(IsPlainName(c.name, std::strlen(c.name), windows), c.windows);
  }
  EXPECT_TRUE(IsPlainName("SERVER*", 6, windows));  // only the first `length` bytes count
}

// Parses `args` after the program's name; the options point into `args`,
// which must outlive them.
Options Parse(std::vector<std::string>& args) {
  // Inserted before any pointer is taken, since the insertion may move the strings.
  args.insert(args.begin(), "quillan");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // Ends the array as main's argv ends; the count passed on leaves it out.
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(OptionsTest, ResultsAndScheduledRunOptions) {
  // Parsing ends at the server name, so the last -C adds no folder.
  std::vector<std::string> args = {"-q",     "--json",  "a.jsonl",   "-C",          "/srv",
                                   "--html", "a.html",  "--metrics", "{date}.prom", "--directory",
                                   "x",      "--quiet", "SERVER",    "-C",          "ignored"};
  Options o = Parse(args);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.json_file, "a.jsonl");
  EXPECT_EQ(o.html_file, "a.html");
  EXPECT_EQ(o.metrics_file, "{date}.prom");  // named by the driver, once the run has started
  EXPECT_EQ(o.directories, (std::vector<std::string>{"/srv", "x"}));
  EXPECT_STREQ(o.server, "SERVER");
  struct Case {
    // An empty value counts as a missing one.
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--json"}, "Option '--json' needs a file name\n"},
      {{"--html", ""}, "Option '--html' needs a file name\n"},
      {{"-C"}, "Option '-C' needs a folder\n"},
      {{"--directory", "", "S"}, "Option '--directory' needs a folder\n"},
      {{"--snapshot", "N", "--json", "x"},
       "Options '--json' and '--html' go with an audit, not with --snapshot\n"},
      {{"--metrics"}, "Option '--metrics' needs a file name\n"},
      {{"--metrics", "x.prom", "--snapshot", "N"},
       "Option '--metrics' goes with an audit, not with --snapshot\n"},
  };
  for (const Case& c : cases) {
    // Parse puts the program's name into its argument, so it gets a copy and c.args[0] stays the
    // option.
    std::vector<std::string> call = c.args;
    EXPECT_EQ(Parse(call).error, c.error) << c.args[0];
  }
}

}  // namespace
