// The names of a run's outputs: {date} and {time} as of the run's start,
// and the check of one output on its own, whatever the others are.
#include "outputs/output_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

TEST(OutputFilesTest, DateAndTimeOfTheRunsStartInNames) {
  LocalTime started;
  started.date = {5, 9, 1994};
  started.hour = 7;
  started.minute = 8;
  started.second = 9;
  started.offset_minutes = -600;  // the local time counts, not UTC's
  LocalTime far = started;
  far.date = {31, 12, 12345};
  far.hour = 23;
  far.minute = 59;
  far.second = 59;
  const struct {
    const char* name;
    const LocalTime& time;
    const char* named;
  } cases[] = {
      {"FS01.jsonl", started, "FS01.jsonl"},
      {"FS01-{date}.jsonl", started, "FS01-1994-09-05.jsonl"},
      {"{time}", started, "070809"},
      {"{date}{time}{date}", started,
       "1994-09-05070809"
       "1994-09-05"},
      {"out/{date}/m.prom", started, "out/1994-09-05/m.prom"},
      // Only the two words, spelt so, are replaced.
      {"{DATE} {Time} {date {time {}", started, "{DATE} {Time} {date {time {}"},
      {"{date {time}", started, "{date 070809"},
      {"{{date}}", started, "{1994-09-05}"},
      {"{date", started, "{date"},
      {"m-{date}T{time}", far, "m-+12345-12-31T235959"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithRunTime(c.name, c.time), c.named) << c.name;
  }
}

// An output checked alone is checked against the inputs and the outputs
// before it, whatever is wrong with the others: it is what the figures of
// a failed run are written by.
TEST(OutputFilesTest, OneOutputCheckedOnItsOwn) {
  TempDir dir;
  dir.Write("QUILLAN.INI", "");
  dir.MkDir("FOLDER");
  CurrentDir here(dir.path());
  const RunFile ini = {"the configuration", "QUILLAN.INI"};
  const struct {
    const char* what;
    std::vector<RunFile> outputs;
    OutputCheck::Problem all;   // CheckOutputs
    OutputCheck::Problem last;  // CheckOutput of the last
    const char* message;        // of the last
  } cases[] = {
      {"another output names the configuration",
       {{"the report", "FS.RPT"},
        {"the file of --json", "QUILLAN.INI", "--json"},
        {"the file of --metrics", "m.prom", "--metrics"}},
       OutputCheck::Problem::kClash,
       OutputCheck::Problem::kNone,
       ""},
      {"another output is a folder",
       {{"the file of --html", "FOLDER", "--html"},
        {"the file of --metrics", "m.prom", "--metrics"}},
       OutputCheck::Problem::kNotAFile,
       OutputCheck::Problem::kNone,
       ""},
      {"it names an output before it",
       {{"the file of --json", "r.jsonl", "--json"},
        {"the file of --metrics", "r.jsonl", "--metrics"}},
       OutputCheck::Problem::kClash,
       OutputCheck::Problem::kClash,
       "Option '--metrics' names the file of --json: r.jsonl\n"},
      {"it names the configuration",
       {{"the report", "FS.RPT"}, {"the file of --metrics", "QUILLAN.INI", "--metrics"}},
       OutputCheck::Problem::kClash,
       OutputCheck::Problem::kClash,
       "Option '--metrics' names the configuration: QUILLAN.INI\n"},
      {"it is a folder",
       {{"the report", "FS.RPT"}, {"the file of --metrics", "FOLDER", "--metrics"}},
       OutputCheck::Problem::kNotAFile,
       OutputCheck::Problem::kNotAFile,
       "Could not write FOLDER: it is a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckOutputs(RealHost(), c.outputs, {ini}).problem, c.all);
    OutputCheck last = CheckOutput(RealHost(), c.outputs, c.outputs.size() - 1, {ini});
    EXPECT_EQ(last.problem, c.last);
    EXPECT_EQ(last.message, c.message);
  }
}

}  // namespace
