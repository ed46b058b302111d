// Times the word search through a whole file, the slow path of the survey of
// a file (SurveyEntry),
// next to `cat FILE > /dev/null` on the same file in the same run. Both read
// from the page cache: each is run once before the timed rounds.
//
// Usage: phase2_bench FILE [ROUNDS]   (FILE should hold no capital V)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "survey/entry.h"
#include "survey/version.h"
#include "survey/whole_read.h"

// Takes the best of several alternating rounds of SurveyEntry and a spawned cat, and prints both
// rates and their ratio. main looks the file up in its folder's listing once, and the resulting
// Entry, which owns the open folder, serves every TimeSurvey call, while TimeCat needs only the
// path. A failed survey or cat ends the process, so the times compared come from completed runs.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The file's folder, listed, and the file's entry in it.
struct Entry {
  std::unique_ptr<Folder> folder;
  std::size_t index = 0;
};

// Splits at the last slash and keeps it with the folder: "data/a.bin" gives "data/" and "a.bin",
// and "/a.bin" gives "/" rather than an empty folder. A folder that did not open ends in the same
// message as a name not listed.
Entry FindEntry(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Entry entry{OpenFolderAt(RealHost(), folder), 0};
  for (; entry.folder != nullptr && entry.index < entry.folder->Count(); ++entry.index) {
    if (entry.folder->Entry(entry.index).name == name) return entry;
  }
  std::fprintf(stderr, "cannot find %s\n", path.c_str());
  std::exit(1);
}

double TimeSurvey(Entry& entry) {
  // Made on the first call, which is the untimed one in main, and before the clock starts, so no
  // round pays for the allocation.
  static ContentBuffer buffer = NewContentBuffer();
  Clock::time_point start = Clock::now();
  SurveyedEntry surveyed =
      SurveyEntry(*entry.folder, entry.index, buffer.get(), nullptr, SurveyDetails{});
  double seconds = SecondsSince(start);
  if (surveyed.result != SurveyedEntry::kRead) {
    std::fprintf(stderr, "cannot open the file\n");
    std::exit(1);
  }
  // Four spaces mean that no version was found. Otherwise there is only a warning, and the time
  // still counts.
  if (std::strcmp(surveyed.version, "    ") != 0) {
    std::fprintf(stderr, "the file holds a version (%s): not a full walk\n", surveyed.version);
  }
  return seconds;
}

double TimeCat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "cat";
  std::string file = path;
  char* argv[] = {program.data(), file.data(), nullptr};
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  // The clock covers starting cat and waiting for its exit, not just its reading. The pid is valid
  // only once the spawn has succeeded, so the order of these tests matters.
  bool ran = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0 &&
             waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double seconds = SecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!ran) {
    std::fprintf(stderr, "cat %s failed\n", path.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: phase2_bench FILE [ROUNDS]\n");
    return 1;
  }
  std::string path = argv[1];
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // atoi gives 0 for text that is no number, which becomes one round here.
  if (rounds < 1) rounds = 1;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "cannot stat %s\n", path.c_str());
    return 1;
  }
  int64_t size = st.st_size;

  Entry entry = FindEntry(path);
  TimeCat(path);
  TimeSurvey(entry);
  // Larger than any real time, so the first round replaces it.
  double best_scan = 1e30;
  double best_cat = 1e30;
  for (int i = 0; i < rounds; ++i) {
    double scan = TimeSurvey(entry);
    double cat = TimeCat(path);
    if (scan < best_scan) best_scan = scan;
    if (cat < best_cat) best_cat = cat;
  }

  // A file of 268435456 bytes is 256 MiB; scanned in 0.5 s that is 512.0 MiB/s, and with cat at
  // 0.4 s the ratio is 1.25.
  double mib = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf("file: %s, %lld bytes, best of %d rounds\n", path.c_str(),
              static_cast<long long>(size), rounds);
  std::printf("SurveyEntry (word search): %8.4f s %9.1f MiB/s\n", best_scan, mib / best_scan);
  std::printf("cat FILE > /dev/null:     %8.4f s %9.1f MiB/s\n", best_cat, mib / best_cat);
  std::printf("ratio SurveyEntry / cat:  %8.2f (target: at most 1.20)\n", best_scan / best_cat);
  return 0;
}
