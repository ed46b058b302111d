// Shared test fixtures: temporary folders with set modification times, a
// fixed time zone, running the built program, and small text helpers. The
// substitute host is scripted_host.h. Host-independent parts are in
// helpers.cpp, the POSIX ones in helpers_posix.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context.h"
#include "host/host.h"
#include "host/process.h"
#include "quillan.h"
#include "records/store.h"
#include "scripted_host.h"
#include "version.h"

// Every test binary runs with TZ=UTC (set before main; under Wine, by the
// test's environment).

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
  void Write(const std::string& relative, const std::string& bytes, int year = 1994, int month = 9,
             int day = 5);
  void MkDir(const std::string& relative);

 private:
  std::string path_;
};

// A UTF-8 path as the host's library takes it.
std::filesystem::path HostPath(const std::string& path);
// Sets a file's modification time (UTC).
void SetModificationTime(const std::string& path, int year, int month, int day, int hour = 12,
                         int minute = 0, int second = 0);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
// Makes a file `size` bytes long (the new bytes zero; a hole where the host
// has them).
bool ResizeFile(const std::string& path, int64_t size);
// Writes `bytes` into the file at `offset`.
bool WriteAt(const std::string& path, int64_t offset, const std::string& bytes);
bool RemoveFile(const std::string& path);
// A symbolic link and a FIFO; false where the host has none (or refuses,
// as Wine does with links).
bool MakeLink(const std::string& target, const std::string& path);
#ifdef _WIN32
constexpr bool kPosixHost = false;
#else
constexpr bool kPosixHost = true;
#endif
// Hides a file or folder the way the host does: the hidden attribute on
// Windows; on POSIX its name must begin with a dot.
bool MakeHidden(const std::string& path);
bool MakeFifo(const std::string& path);
// The local date and time now.
struct tm LocalNow();
// `text` with the host's line ends (CR LF on Windows hosts).
std::string WithHostLineEnds(const std::string& text);

// Changes the current folder for the lifetime of the object.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& path);
  ~CurrentDir();

 private:
  std::string previous_;
};

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the run
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the program's peak resident memory
};
// Runs quillan in this process, in the current folder, with `args` (the
// program name is added), its standard output and error captured; on
// `host` when given, else on the real host.
inline RunResult RunQuillanHere(std::vector<std::string> args, Host* host = nullptr) {
  std::string program = "quillan";
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunResult result;
  int argc = static_cast<int>(argv.size()) - 1;
  if (host == nullptr) {
    result.status = RunQuillan(argc, argv.data());
  } else {
    SetUpProcess();
    result.status = RunQuillanOn(*host, argc, argv.data());
  }
  std::fflush(nullptr);
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// Runs the built quillan in `folder` with `args` (the program name is added).
RunResult RunQuillanBinary(const std::string& folder, const std::vector<std::string>& args,
                           int timeout_seconds = 120);

// How RunQuillanBinaryWith starts the program.
struct RunOptions {
  // When set, no file may grow beyond this many bytes (RLIMIT_FSIZE); the
  // signal a larger write raises is left as the program sets it.
  long max_file_size = -1;
  // When set and the tests run as root, the program runs as the user nobody,
  // so that folder permissions apply to it.
  bool unprivileged = false;
  // Where standard output and standard error go: captured, closed, a full
  // disk (/dev/full), or a pipe whose reading end is already closed.
  enum class Stream { kCaptured, kClosed, kFull, kBrokenPipe };
  Stream out = Stream::kCaptured;
  Stream err = Stream::kCaptured;
  bool close_in = false;  // standard input closed (else the null device)
  // When set, the limits on open files (RLIMIT_NOFILE), on the address
  // space in KB (RLIMIT_AS) and on the processes and threads of the user
  // (RLIMIT_NPROC), as `ulimit -n`, `-v` and `-u` set them.
  long max_open_files = -1;
  long max_address_space_kb = -1;
  long max_processes = -1;
};
RunResult RunQuillanBinaryWith(const std::string& folder, const std::vector<std::string>& args,
                               const RunOptions& options, int timeout_seconds = 120);

// True if an unprivileged run can be arranged for `folder`: the tests run
// as root, and the user nobody can reach the folder and a copy of the
// program. `why` says what is missing otherwise.
bool UnprivilegedRunPossible(const std::string& folder, std::string& why);

// The program started in the background, its standard output a pipe that
// nobody reads, so that the run stops once the pipe is full.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& folder, const std::vector<std::string>& args);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void Signal(int signal_number);
  // Reads standard output to its end, which lets the run go on.
  std::string ReadOutput();
  // Waits for the end of the run and returns its status (128 + the signal
  // that ended it); standard error is read into `err`.
  int Wait(std::string& err);

 private:
  int pid_ = -1;
  int out_ = -1;  // reading end of standard output, never read
  int err_fd_ = -1;
};

// A fresh run over the real host for each test, and its store.
class StateTest : public ::testing::Test {
 protected:
  // The store and the settings as new, within one test.
  void Reset() {
    store.Clear();
    run.settings = Settings();
  }

  Context run{RealHost()};
  RecordStore& store = run.store;
  Settings& settings = run.settings;
};

// ---- Text ----

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// How often `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part);
// The banner line the program writes first (inline: only the tests that
// use it link the driver).
inline std::string Banner() {
  return std::string("Quillan " QUILLAN_VERSION " (c) The Quillan developers ") + BuildDate() +
         "\n";
}
// What `write` writes into a stream.
std::string Written(const std::function<void(FILE*)>& write);
