// Shared test fixtures: temporary folders with set modification times, a
// fixed time zone, running the built program, and a substitute host that
// fails on cue.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"

// Every test binary runs with TZ=UTC (set before main).

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `relative` joined to the folder.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file (parent folders are created) and sets its modification
  // time to noon UTC of the given day.
  void Write(const std::string& relative, const std::string& bytes, int year = 1994,
             int month = 9, int day = 5);
  void MkDir(const std::string& relative);

 private:
  std::string path_;
};

// Sets a file's modification time (UTC).
void SetModificationTime(const std::string& path, int year, int month, int day, int hour = 12,
                         int minute = 0, int second = 0);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// Changes the current folder for the lifetime of the object.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& path);
  ~CurrentDir();

 private:
  std::string previous_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the built quillan in `folder` with `args` (the program name is added).
RunResult RunQuillanBinary(const std::string& folder, const std::vector<std::string>& args,
                           int timeout_seconds = 120);

// Resets the program-wide state and the host before and after each test.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A host that forwards to the real one, with hooks to fail on cue.
class HookHost : public Host {
 public:
  // Called with the path just before OpenBinary opens it (to remove, shrink
  // or swap the file between the listing and the reading).
  std::function<void(const std::string&)> before_open;
  // When set, the report stream accepts this many bytes and then fails as a
  // full disk does.
  long report_capacity = -1;
  // When set, Today() returns it.
  CalendarDate today{};

  std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask,
                                  const FolderId& expected) override;
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) override;
  std::unique_ptr<ReportFile> CreateReport(const std::string& name) override;
  CalendarDate Today() override;
};

// Restrictions for RunQuillanBinaryLimited.
struct RunLimits {
  // When set, no file may grow beyond this many bytes (RLIMIT_FSIZE, with
  // SIGXFSZ ignored): a write beyond it fails as on a full disk.
  long max_file_size = -1;
  // When set and the tests run as root, the program runs as the user nobody,
  // so that folder permissions apply to it.
  bool unprivileged = false;
};
// RunQuillanBinary with the program restricted by `limits`.
RunResult RunQuillanBinaryLimited(const std::string& folder, const std::vector<std::string>& args,
                                  const RunLimits& limits, int timeout_seconds = 120);
