// End to end: the built program runs on the fixture folders of tests/e2e and
// its report, standard output, standard error and exit status are compared
// byte for byte with the expected files of each case.
//
// A case folder holds:
//   input/      copied into a fresh folder, where the program runs; every
//               file is dated 5 September 1994 (noon UTC) unless `mtimes`
//               says otherwise
//   args        the program's arguments, one a line
//   mtimes      optional; lines "YYYY-MM-DD path" (path relative to input/)
//   options     optional; "read-only" (the folder cannot be written),
//               "max-file-size N" (writes beyond N bytes fail) and
//               "sparse N path" (the file becomes N bytes long, the new
//               bytes a hole)
//   expected/   status, stdout, stderr, and every *.RPT and *.QLN the folder
//               must hold afterwards. In these, @DD@, @MM@ and @YY@ stand
//               for today's day, month and two-digit year; in stdout,
//               @BUILD_DATE@ stands for the banner's build date. The
//               files have LF line ends; on a host with CR LF the program's
//               text is compared with CR LF.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "helpers.h"
#include "quillan.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(QUILLAN_SOURCE_DIR) / "tests" / "e2e";

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(path.string()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCases)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// Today in the time zone the program runs in (the tests' TZ=UTC).
struct tm Today() {
  return LocalNow();
}

bool SameDay(const struct tm& a, const struct tm& b) {
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

std::string WithToday(std::string report, const struct tm& today) {
  ReplaceAll(report, "@DD@", TwoDigits(today.tm_mday));
  ReplaceAll(report, "@MM@", TwoDigits(today.tm_mon + 1));
  ReplaceAll(report, "@YY@", TwoDigits(today.tm_year));
  return report;
}

struct Options {
  bool read_only = false;
  RunOptions run;
  std::vector<std::pair<long long, std::string>> sparse;  // sizes and paths
};

Options ReadOptions(const fs::path& file) {
  Options options;
  if (!fs::exists(file)) return options;
  for (const std::string& line : ReadLines(file)) {
    if (line == "read-only") {
      options.read_only = true;
      options.run.unprivileged = true;
    } else if (line.rfind("max-file-size ", 0) == 0) {
      options.run.max_file_size = std::stol(line.substr(14));
    } else if (line.rfind("sparse ", 0) == 0) {
      std::size_t blank = line.find(' ', 7);
      options.sparse.push_back({std::stoll(line.substr(7, blank - 7)), line.substr(blank + 1)});
    } else {
      ADD_FAILURE() << "unknown option " << line;
    }
  }
  return options;
}

// Copies input/ into `dir`, makes the sparse files and sets the
// modification times.
void PrepareFolder(const fs::path& folder, const Options& options, TempDir& dir) {
  const fs::path input = folder / "input";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(input)) {
    std::string relative = fs::relative(entry.path(), input).generic_string();
    if (entry.is_directory()) {
      dir.MkDir(relative);
    } else {
      dir.Write(relative, ReadFileBytes(entry.path().string()));
    }
  }
  for (const auto& [size, path] : options.sparse) {
    EXPECT_TRUE(ResizeFile(dir / path, size)) << path;
    SetModificationTime(dir / path, 1994, 9, 5);
  }
  if (!fs::exists(folder / "mtimes")) return;
  for (const std::string& line : ReadLines(folder / "mtimes")) {
    int year = 0, month = 0, day = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d", &year, &month, &day), 3) << line;
    std::string path = dir / line.substr(line.find(' ') + 1);
    ASSERT_TRUE(FileExists(path)) << line;
    SetModificationTime(path, year, month, day);
  }
}

struct Outcome {
  RunResult run;
  std::vector<std::string> listing;  // the folder's names afterwards
  std::vector<std::string> reports;  // the contents of the expected reports' names
  struct tm today;
  std::string skipped;  // why the case could not be run here
};

// Why a case cannot be arranged on this host ("" when it can): a folder
// that cannot be written and a limit on file sizes are POSIX arrangements.
std::string Unarranged(const Options& options, const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  if (options.read_only || options.run.max_file_size >= 0) {
    return "folder permissions and file size limits are POSIX arrangements";
  }
#else
  std::string why;
  if (options.read_only && !UnprivilegedRunPossible(folder, why) && geteuid() == 0) return why;
#endif
  return "";
}

void SetFolderWritable(const std::string& folder, bool writable) {
#ifdef _WIN32
  (void)folder, (void)writable;
#else
  chmod(folder.c_str(), writable ? 0700 : 0555);
#endif
}

// One run of the case `name` with `jobs` threads.
Outcome RunOnce(const std::string& name, int jobs, const std::vector<std::string>& report_names) {
  const fs::path folder = kCases / name;
  Options options = ReadOptions(folder / "options");
  TempDir dir;
  Outcome outcome;
  PrepareFolder(folder, options, dir);
  if (options.read_only) SetFolderWritable(dir.path(), false);
  outcome.skipped = Unarranged(options, dir.path());
  if (!outcome.skipped.empty()) return outcome;
  outcome.today = Today();
  std::vector<std::string> args = {"--jobs", std::to_string(jobs)};
  for (const std::string& arg : ReadLines(folder / "args")) args.push_back(arg);
  outcome.run = RunQuillanBinaryWith(dir.path(), args, options.run);
  SetFolderWritable(dir.path(), true);
  outcome.listing = ListFolder(dir.path());
  for (const std::string& report : report_names) {
    outcome.reports.push_back(ReadFileBytes(dir / report));
  }
  struct tm after = Today();
  if (!SameDay(outcome.today, after)) outcome.today.tm_year = -1;  // midnight passed
  return outcome;
}

// Every case runs on one thread and on eight: the outputs are the same bytes.
class EndToEnd : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(EndToEnd, MatchesTheExpectedFiles) {
  const auto& [name, jobs] = GetParam();
  const fs::path folder = kCases / name;
  const fs::path expected = folder / "expected";
  std::vector<std::string> report_names;
  for (const fs::directory_entry& entry : fs::directory_iterator(expected)) {
    std::string file = entry.path().filename().string();
    bool written = file.ends_with(".RPT") || file.ends_with(".QLN");
    if (file.size() > 4 && written) {
      report_names.push_back(file);
    }
  }
  std::sort(report_names.begin(), report_names.end());

  Outcome outcome = RunOnce(name, jobs, report_names);
  if (!outcome.skipped.empty()) GTEST_SKIP() << outcome.skipped;
  if (outcome.today.tm_year < 0) outcome = RunOnce(name, jobs, report_names);
  ASSERT_GE(outcome.today.tm_year, 0) << "the date changed during both runs";

  EXPECT_EQ(std::to_string(outcome.run.status) + "\n",
            ReadFileBytes((expected / "status").string()));
  std::string out = ReadFileBytes((expected / "stdout").string());
  ReplaceAll(out, "@BUILD_DATE@", BuildDate());
  EXPECT_EQ(outcome.run.out, WithHostLineEnds(out));
  EXPECT_EQ(outcome.run.err, WithHostLineEnds(ReadFileBytes((expected / "stderr").string())));

  std::vector<std::string> listing = ListFolder((folder / "input").string());
  listing.insert(listing.end(), report_names.begin(), report_names.end());
  std::sort(listing.begin(), listing.end());
  listing.erase(std::unique(listing.begin(), listing.end()), listing.end());
  EXPECT_EQ(outcome.listing, listing) << "no other file may be left behind";
  for (std::size_t i = 0; i < report_names.size(); ++i) {
    // A file the program must leave as it was is compared as it was.
    std::string report = ReadFileBytes((expected / report_names[i]).string());
    std::string kept = ReadFileBytes((folder / "input" / report_names[i]).string());
    if (report != kept) report = WithHostLineEnds(WithToday(report, outcome.today));
    EXPECT_EQ(outcome.reports[i], report) << report_names[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd,
                         testing::Combine(testing::ValuesIn(CaseNames()),
                                          testing::Values(1, 2, 3, 8, 16, 64)),
                         [](const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                           return std::get<0>(info.param) + "_jobs" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
