// Limits never change the result: a run short of open files or of threads
// gives the report, console and status of a run without limits, or ends
// with status 4 and a message naming what ran out; never a smaller survey.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "parallel/workers.h"
#include "quillan.h"

namespace {

// A build with sanitizers (the build says so): they reserve huge amounts of
// address space, and cannot run under a limit of it.
#if defined(QUILLAN_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// 200 one-file folders under `srv /S` and a reference list of them made by
// a snapshot, after which one file changed: an audit with --strict ends 6.
void MakeServer(TempDir& dir) {
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "srv/D%03d/F%03d.EXE", i, i);
    dir.Write(name, "xxVeRsIoN=1.00xx");
  }
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n");
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--jobs", "1", "--snapshot", "SNAP"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nSNAP\n");
  dir.Write("srv/D117/F117.EXE", "xxVeRsIoN=2.00xx");
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string report;
};

Outcome Audit(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult run = RunQuillanBinaryWith(dir.path(), args, options);
  return {run.status, run.out, run.err, ReadFileBytes(dir / "SERVER.RPT")};
}

// No temporary output is left behind.
void ExpectNoTemporary(const TempDir& dir) {
  for (const std::string& name : ListFolder(dir.path())) {
    EXPECT_EQ(name.find(kTemporaryMark), std::string::npos) << name;
  }
}

// A shape and a call through it that the checks of a sanitized build have
// not seen before.
struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const { return 0; }
};
struct Square : Shape {
  int Sides() const override { return 4; }
};

// The checks of a sanitized build stay sound with every open file taken, as
// the runs below take them: a call through a base finds its object (the
// check of an object's type that opens a pipe to look at memory would
// report every such call as one on an object of another type, and end the
// run).
TEST(SurveyLimitsTest, ChecksHoldWithEveryOpenFileTaken) {
  std::unique_ptr<Shape> shape = std::make_unique<Square>();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit few{16, 16};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    _exit(shape->Sides() == 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Too few open files: the jobs back off and retry, so every file is
// surveyed; the deviation of the changed file is found.
TEST(SurveyLimitsTest, FewOpenFilesNeverMakeASmallerSurvey) {
  TempDir dir;
  MakeServer(dir);
  Outcome unlimited = Audit(dir, {"--jobs", "1", "--strict", "SERVER"}, RunOptions{});
  ASSERT_EQ(unlimited.status, 6) << unlimited.err;
  for (long files : {12L, 16L, 20L, 32L}) {
    for (const char* jobs : {"2", "8", "256", ""}) {
      SCOPED_TRACE("ulimit -n " + std::to_string(files) + ", jobs " + (*jobs ? jobs : "default"));
      dir.Write("SERVER.RPT", "earlier report\n");
      RunOptions options;
      options.max_open_files = files;
      std::vector<std::string> args = {"--strict", "SERVER"};
      if (*jobs) args.insert(args.begin(), {"--jobs", jobs});
      Outcome limited = Audit(dir, args, options);
      if (limited.status == 4) {
        EXPECT_NE(limited.err.find("Out of open files"), std::string::npos) << limited.err;
        EXPECT_EQ(limited.report, "earlier report\n");
      } else {
        EXPECT_EQ(limited.status, unlimited.status) << limited.err;
        EXPECT_EQ(limited.out, unlimited.out);
        EXPECT_EQ(limited.err, unlimited.err);
        EXPECT_TRUE(limited.report == unlimited.report) << "a different report";
      }
      ExpectNoTemporary(dir);
    }
  }
}

// The same for a snapshot: every entry, or status 4.
TEST(SurveyLimitsTest, FewOpenFilesNeverMakeASmallerSnapshot) {
  TempDir dir;
  MakeServer(dir);
  RunResult unlimited = RunQuillanBinary(dir.path(), {"--jobs", "1", "--snapshot", "ALL"});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  std::string all = ReadFileBytes(dir / "ALL.QLN");
  for (long files : {12L, 16L, 20L, 32L}) {
    for (const char* jobs : {"2", "8", "256"}) {
      SCOPED_TRACE("ulimit -n " + std::to_string(files) + ", jobs " + jobs);
      RunOptions options;
      options.max_open_files = files;
      RunResult limited = RunQuillanBinaryWith(
          dir.path(), {"--jobs", jobs, "--snapshot", "ALL", "--force"}, options);
      if (limited.status == 4) {
        EXPECT_NE(limited.err.find("Out of open files"), std::string::npos) << limited.err;
      } else {
        EXPECT_EQ(limited.status, 0) << limited.err;
        EXPECT_TRUE(ReadFileBytes(dir / "ALL.QLN") == all) << "a different snapshot";
      }
    }
  }
}

// Refuses the `failing`-th start asked about (none when 0).
std::function<bool()> FailingStart(long failing) {
  auto starts = std::make_shared<long>(0);
  return [starts, failing] { return ++*starts != failing; };
}

// A run in this process, its console and report together; `failing` > 0:
// that worker start fails.
std::string RunHere(const std::string& jobs, long failing = 0) {
  std::string program = "quillan", option = "--jobs", count = jobs, tag = "INPROC";
  char* argv[] = {program.data(), option.data(), count.data(), tag.data(), nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SetUpProcess();
  int status = RunQuillanOn(RealHost(), 4, argv, FailingStart(failing));
  std::fflush(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return std::to_string(status) + "\n" + out + err + ReadFileBytes("INPROC.RPT");
}

// A start that fails ends the starting: the pool has the threads started
// before it.
TEST(SurveyLimitsTest, WorkersKeepTheThreadsThatStarted) {
  for (int failing = 1; failing <= 5; ++failing) {
    Workers workers(4, FailingStart(failing));
    EXPECT_EQ(workers.threads(), failing - 1 < 4 ? failing - 1 : 4) << failing;
  }
}

// A worker thread that cannot be started is no error: the run goes on with
// the workers it has, the main thread alone when none starts.
TEST(SurveyLimitsTest, WorkersThatCannotStartChangeNothing) {
  TempDir dir;
  MakeServer(dir);
  CurrentDir here(dir.path());
  const std::string one = RunHere("1");
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE("start " + std::to_string(failing) + " of 4 fails");
    EXPECT_EQ(RunHere("4", failing), one);
  }
}

// The real limits: too little address space for the threads' stacks (root
// only), too few processes for nobody. The sanitizers cannot run under a
// limit of the address space.
TEST(SurveyLimitsTest, ThreadLimitsChangeNothing) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run under these limits";
  TempDir dir;
  MakeServer(dir);
  Outcome unlimited = Audit(dir, {"--jobs", "1", "--strict", "SERVER"}, RunOptions{});
  RunOptions small_space;
  small_space.max_address_space_kb = 50000;
  for (const char* jobs : {"8", "64"}) {
    Outcome limited = Audit(dir, {"--jobs", jobs, "--strict", "SERVER"}, small_space);
    EXPECT_EQ(limited.status, unlimited.status) << jobs << " jobs: " << limited.err;
    EXPECT_EQ(limited.report, unlimited.report) << jobs << " jobs";
  }
  chmod(dir.path().c_str(), 0777);  // nobody writes the report
  std::string why;
  if (!UnprivilegedRunPossible(dir.path(), why)) GTEST_SKIP() << why;
  RunOptions few_processes;
  few_processes.unprivileged = true;
  few_processes.max_processes = 4;
  for (const char* jobs : {"8", "64"}) {
    Outcome limited = Audit(dir, {"--jobs", jobs, "--strict", "SERVER"}, few_processes);
    if (limited.status == 125 || limited.status == 127) {
      GTEST_SKIP() << "the user nobody has too many processes running to start one more";
    }
    EXPECT_EQ(limited.status, unlimited.status) << jobs << " jobs: " << limited.err;
    EXPECT_EQ(limited.out, unlimited.out) << jobs << " jobs";
    EXPECT_EQ(limited.report, unlimited.report) << jobs << " jobs";
  }
}

// 40 folders of 250 files each under `srv /S`, a path list of them made by
// a snapshot, and one file changed since: an audit with --json and --html
// takes some 30 MB of address space with one job, a few more with many.
void MakeLargerServer(TempDir& dir) {
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 250; ++k) {
      char name[48];
      std::snprintf(name, sizeof name, "srv/FOLDER%02d/PROGRAM%03d.EXE", i, k);
      dir.Write(name, "xxVeRsIoN=1.00xx");
    }
  }
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n");
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--jobs", "1", "--snapshot", "SNAP"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nSNAP\n");
  dir.Write("srv/FOLDER17/PROGRAM117.EXE", "xxVeRsIoN=2.00xx");
}

// The JSON lines of a run after its first (which tells when it started).
std::string JsonBody(const TempDir& dir) {
  std::string json = ReadFileBytes(dir / "out.json");
  std::size_t first_end = json.find('\n');
  return first_end == std::string::npos ? json : json.substr(first_end + 1);
}

// Under a limit of the address space, 256 jobs end as one job does: with the
// same results where one job has room enough (the threads that fit are
// started, on small stacks, and when room runs short they end and the work
// ahead is let go), and with status 4 and "Out of memory" where even one
// job has not, an earlier report left as it was and no temporary file. The
// limits are the brief one of a small server, twice the least under which
// one job finishes (found here, in steps of 2 MB) and the step below it.
TEST(SurveyLimitsTest, ManyJobsEndAsOneDoesUnderALimitOfTheAddressSpace) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run under a limit of the address space";
  TempDir dir;
  MakeLargerServer(dir);
  const std::vector<std::string> audit = {"--strict", "--json",   "out.json",
                                          "--html",   "out.html", "SERVER"};
  auto with_jobs = [&audit](const char* jobs) {
    std::vector<std::string> args = {"--jobs", jobs};
    args.insert(args.end(), audit.begin(), audit.end());
    return args;
  };
  auto limited = [](long kb) {
    RunOptions options;
    options.max_address_space_kb = kb;
    return options;
  };
  Outcome unlimited = Audit(dir, with_jobs("256"), RunOptions{});
  ASSERT_EQ(unlimited.status, 6) << unlimited.err;
  const std::string json = JsonBody(dir);
  long least = 0, short_of = 0;  // in KB
  for (long kb = 8000; kb <= 200000 && least == 0; kb += 2000) {
    int status = Audit(dir, with_jobs("1"), limited(kb)).status;
    if (status == unlimited.status) least = kb;
    if (status == 4) short_of = kb;  // else (127) the program could not even be loaded
  }
  ASSERT_GT(least, 0) << "one job never finished";
  ASSERT_GT(short_of, 0) << "no limit both loads the program and is too small for the run";
  struct Case {
    long kb;    // ulimit -v
    bool fits;  // one job finishes
  };
  for (const Case& c : {Case{300000, true}, Case{2 * least, true}, Case{short_of, false}}) {
    for (const char* jobs : {"1", "256"}) {
      SCOPED_TRACE("ulimit -v " + std::to_string(c.kb) + ", jobs " + jobs);
      dir.Write("SERVER.RPT", "earlier report\n");
      Outcome run = Audit(dir, with_jobs(jobs), limited(c.kb));
      if (c.fits) {
        EXPECT_EQ(run.status, unlimited.status) << run.err;
        EXPECT_EQ(run.out, unlimited.out);
        EXPECT_TRUE(run.report == unlimited.report) << "a different report";
        EXPECT_TRUE(JsonBody(dir) == json) << "different results";
      } else {
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_EQ(Count(run.err, "Out of memory: "), 1u) << run.err;
        EXPECT_EQ(run.report, "earlier report\n");
      }
      ExpectNoTemporary(dir);
    }
  }
}

}  // namespace
