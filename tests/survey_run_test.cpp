// The survey of a whole run, on one thread and with workers: the same
// records, dots, console and report whatever the number of jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "quillan.h"
#include "survey/survey.h"

namespace {

// A tree of `files` files in nested folders: several endings, names found
// twice, versions by marker and by word, files nobody expects, files that
// deviate from the reference list, links to files and to folders, FIFOs,
// empty folders, and folders with more than 16 files. Two subtree lines,
// one before other lines and one last: the survey takes the records of each
// while it is being expanded.
void MakeTree(TempDir& dir, int files, unsigned seed) {
  std::mt19937 random(seed);
  const char* endings[] = {".EXE", ".DLL", ".COM", ".TXT"};
  std::string references = "h1\nh2\n";
  for (int i = 0; i < files; ++i) {
    std::string folder =
        "srv/d" + std::to_string(random() % 40) + "/e" + std::to_string(random() % 3);
    std::string name = "F" + std::to_string(random() % (files / 2)) + endings[random() % 4];
    std::string bytes = "MZ " + std::string(random() % 3000, 'x');
    if (random() % 3 == 0) bytes += "VeRsIoN=" + std::to_string(random() % 9) + ".0" + "x";
    if (random() % 5 == 0)
      bytes = "Version 2." + std::to_string(random() % 9) + std::string(80, 'y');
    dir.Write(folder + "/" + name, bytes, 1990 + static_cast<int>(random() % 30), 6, 1);
    if (random() % 4 == 0) {
      references +=
          name + " " + std::to_string(bytes.size() + random() % 2) + " 1, 6,90 1.0 BASE\n";
    }
  }
  dir.MkDir("srv/empty/deeper");
  MakeLink("../d1/e0", dir / "srv/d0/linked");
  for (int i = 0; i < 5; ++i) {
    std::string from =
        dir / ("srv/d" + std::to_string(i) + "/e0/LINK" + std::to_string(i) + ".EXE");
    MakeLink("../e1/F" + std::to_string(i) + ".EXE", from);
    MakeFifo(dir / ("srv/d" + std::to_string(i) + "/PIPE.EXE"));
  }
  dir.Write("BASE.QLN", references);
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\nsrv /S\nsrv/d3\nmissing\nsrv/d1 /S\n[EXTENSIONS]\n.EXE\n.DLL\n.*\n"
            "[PRODUCTS]\nBASE\n[OURFILES]\nF1.EXE 1 01.06.90 1.00\n");
}

TEST(SurveyRunTest, ParallelRunsGiveTheBytesOfOneThread) {
  TempDir dir;
  MakeTree(dir, 3000, 5);
  RunResult one = RunQuillanBinary(dir.path(), {"--jobs", "1", "SERVER"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string report = ReadFileBytes(dir / "SERVER.RPT");
  ASSERT_GT(Count(report, "\n"), 3000u);
  ASSERT_GT(Count(one.out, "\n"), 100u);  // deviations echoed
  for (const char* jobs : {"2", "3", "8"}) {
    RunResult run = RunQuillanBinary(dir.path(), {"--jobs", jobs, "SERVER"});
    EXPECT_EQ(run.status, one.status) << jobs << " jobs";
    EXPECT_EQ(run.out, one.out) << jobs << " jobs";
    EXPECT_EQ(run.err, one.err) << jobs << " jobs";
    EXPECT_EQ(ReadFileBytes(dir / "SERVER.RPT"), report) << jobs << " jobs";
  }
}

// With no path list among the product lists, the files are surveyed while
// the lists are read; what the lists' reader says still comes before the
// survey's first dot, whatever the number of jobs.
TEST(SurveyRunTest, ListMessagesComeBeforeTheDots) {
  TempDir dir;
  MakeTree(dir, 2000, 7);
  std::string list = ReadFileBytes(dir / "BASE.QLN");
  for (int i = 0; i < 20000; ++i) list += "R" + std::to_string(i) + ".DLL 10 1, 6,90 1.0 BASE\n";
  dir.Write("BASE.QLN", list + "BROKEN.DLL 12\n");
  RunResult one = RunQuillanBinary(dir.path(), {"--jobs", "1", "SERVER"});
  // The message's line (its end as the host writes text), then the dots.
  std::size_t line_end = one.err.find('\n');
  ASSERT_NE(line_end, std::string::npos) << one.err;
  EXPECT_EQ(one.err.substr(0, one.err.find_first_of("\r\n")),
            "not ok: BROKEN.DLL in file BASE.QLN");
  EXPECT_EQ(one.err.substr(line_end + 1, 1), ".") << one.err;
  for (const char* jobs : {"2", "8"}) {
    RunResult run = RunQuillanBinary(dir.path(), {"--jobs", jobs, "SERVER"});
    EXPECT_EQ(run.status, one.status) << jobs << " jobs";
    EXPECT_EQ(run.out, one.out) << jobs << " jobs";
    EXPECT_EQ(run.err, one.err) << jobs << " jobs";
  }
}

// The same in the test's own process, where the sanitizers watch the
// workers, the survey and the expansion share the host.
TEST(SurveyRunTest, ParallelSurveyInProcess) {
  TempDir dir;
  MakeTree(dir, 1500, 9);
  CurrentDir here(dir.path());
  std::string outputs[2];
  int jobs_of[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    RunResult run = RunQuillanHere({"--jobs", std::to_string(jobs_of[k]), "INPROC"});
    EXPECT_EQ(run.status, 0) << run.err;
    outputs[k] = run.out + run.err + ReadFileBytes(dir / "INPROC.RPT");
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// A folder the host cannot reach at all (its path too long for the host) is
// named once, after the dots so far, its controls shown as '?', whatever the
// number of jobs; with --strict it is a deviation, the rest surveyed as
// ever. (Windows hosts refuse control characters in names.)
TEST(SurveyRunTest, FolderTheHostCannotReachIsNamedAndDeviates) {
  const std::string unreached = kPosixHost ? std::string("\x1b") + "FAR" : "FAR";
  const std::string shown = kPosixHost ? "?FAR" : "FAR";
  TempDir dir;
  dir.Write("srv/A/OK.EXE", "MZ VeRsIoN=1.00");
  dir.Write("srv/" + unreached + "/HIDDEN.EXE", "MZ VeRsIoN=6.66");
  dir.Write("srv/Z/OK.EXE", "MZ VeRsIoN=1.00");
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n[OURFILES]\nOK.EXE 15 05.09.94 1.00\n");
  CurrentDir here(dir.path());
  for (bool strict : {false, true}) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(strict ? "--strict, " : "") + std::to_string(jobs) + " jobs");
      ScriptedHost host;
      host.unreachable["srv\\" + unreached + "\\"] = OpenFailure::kPathTooLong;
      std::vector<std::string> args = {"--jobs", std::to_string(jobs)};
      if (strict) args.push_back("--strict");
      args.push_back("FAR");
      RunResult run = RunQuillanHere(args, &host);
      int status = run.status;
      const std::string& out = run.out;
      const std::string& err = run.err;
      EXPECT_EQ(status, strict ? 6 : 0) << out;
      std::size_t named = err.find("\nCould not survey srv\\" + shown + "\\: path too long\n");
      ASSERT_NE(named, std::string::npos) << err;
      EXPECT_EQ(err.find("Could not", named + 2), std::string::npos) << err;  // named once
      std::string report = ReadFileBytes(dir / "FAR.RPT");
      EXPECT_EQ(Count(report, "1.00    ok"), 2u) << report;  // the only deviation is the folder
      EXPECT_EQ(report.find("HIDDEN.EXE"), std::string::npos);
    }
  }
}

// A folder of more matching entries than one task surveys is shared out in
// batches, the later ones surveyed ahead while the earlier are committed:
// the same bytes, dots included, for every job count.
TEST(SurveyRunTest, LargeFoldersInBatches) {
  TempDir dir;
  std::string listed;
  for (int i = 0; i < 1300; ++i) {
    std::string name = "F" + std::to_string(i) + (i % 3 == 0 ? ".DLL" : ".EXE");
    dir.Write("srv/big/" + name, i % 7 == 0 ? "nothing" : "VeRsIoN=1." + std::to_string(i % 10));
    if (i % 5 == 0) listed += name + " 11 05.09.94 1.00\n";
  }
  dir.Write("srv/small/A.EXE", "VeRsIoN=2.00");
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n.DLL\n.E\n[OURFILES]\n" + listed);
  CurrentDir here(dir.path());
  auto run = [](const char* jobs) {
    RunResult run = RunQuillanHere({"--jobs", jobs, "BIG"});
    return std::to_string(run.status) + run.out + run.err + ReadFileBytes("BIG.RPT");
  };
  const std::string one = run("1");
  EXPECT_NE(one.find("F1298.EXE"), std::string::npos);
  for (const char* jobs : {"2", "3", "16", "64"}) EXPECT_EQ(run(jobs), one) << jobs << " jobs";
}

// Opens that fail for want of descriptors or memory are tried again: with
// the first open of every folder and file failing so, the run gives the
// bytes of a run without; when one open never succeeds, even with no other
// job under way, the run ends with status 4 and a message naming the
// resource.
TEST(SurveyRunTest, OpensShortOfResourcesAreTriedAgain) {
  TempDir dir;
  MakeTree(dir, 300, 7);
  CurrentDir here(dir.path());
  auto run = [](const char* jobs, Host* host = nullptr) {
    RunResult run = RunQuillanHere({"--jobs", jobs, "SHORT"}, host);
    return std::to_string(run.status) + run.out + run.err + ReadFileBytes("SHORT.RPT");
  };
  const std::string plain = run("1");
  for (OpenFailure lack : {OpenFailure::kNoHandles, OpenFailure::kNoResources}) {
    for (const char* jobs : {"1", "3", "16"}) {
      SCOPED_TRACE(std::string(jobs) + " jobs");
      ScriptedHost host;
      std::mutex mutex;
      std::set<std::string> failed;
      host.lacking = [&](const std::string& path) {
        // The configuration and the lists are read before any job runs: a
        // lack of resources there ends the run.
        if (path.find("QUILLAN.INI") != std::string::npos) return OpenFailure::kNone;
        if (path.find(".QLN") != std::string::npos) return OpenFailure::kNone;
        std::lock_guard<std::mutex> lock(mutex);
        return failed.insert(path).second ? lack : OpenFailure::kNone;
      };
      EXPECT_EQ(run(jobs, &host), plain);
    }
  }
}

TEST(SurveyRunTest, AnOpenThatNeverGetsADescriptorEndsTheRun) {
  TempDir dir;
  MakeTree(dir, 60, 2);
  dir.Write("SHORT.RPT", "earlier report\n");
  CurrentDir here(dir.path());
  for (const char* jobs : {"1", "4"}) {
    auto run = [jobs] {
      ScriptedHost host;
      host.lacking = [](const std::string& path) {
        bool file =
            path.find(".EXE") != std::string::npos || path.find(".DLL") != std::string::npos;
        return file ? OpenFailure::kNoHandles : OpenFailure::kNone;
      };
      std::string program = "quillan", option = "--jobs", count = jobs, tag = "SHORT";
      char* argv[] = {program.data(), option.data(), count.data(), tag.data(), nullptr};
      SetUpProcess();
      std::exit(RunQuillanOn(host, 4, argv));
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(4), "Out of open files: the survey cannot go on");
    EXPECT_EQ(ReadFileBytes(dir / "SHORT.RPT"), "earlier report\n");
  }
}

}  // namespace

// A digesting survey shares a folder's files out in chunks of about a
// megabyte (one file a chunk where they are that large), and the folders
// queued behind the one being committed get theirs queued ahead too, as
// far as the bound on chunks ahead allows. A folder whose listing is late,
// so that the folders behind it have taken every place ahead, still has
// all its files surveyed once its turn comes. The host holds the second
// folder's listing back until the first folder's files are read, and one
// of those until the folders behind are listed; the workers' timing
// decides the rest, so the run is made a few times. The files are sparse
// (holes are not read), so only a host that makes them so runs it.
class LateFolder {
 public:
  explicit LateFolder(ScriptedHost& host) : taker_(std::this_thread::get_id()) {
    host.before_open = [this](const std::string& path) { BeforeFile(path); };
    host.before_folder = [this](const std::string& path) { BeforeFolder(path); };
  }

 private:
  // Whether `path` (the line's folder as written, and the names the host
  // adds to it) is in `folder`, given with backslashes.
  static bool In(std::string path, const std::string& folder) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path.find(folder) != std::string::npos;
  }
  // Waits until `ready` holds, for no more than 5 seconds of the run.
  void WaitUntil(const std::function<bool()>& ready) {
    while (std::chrono::steady_clock::now() < deadline_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // One of the first folder's last files is read once the later ones are
  // listed (a file of each read): the first one's commit then queues their
  // files ahead. The run's own thread never waits: it queues what the
  // workers wait for.
  void BeforeFile(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!In(path, "srv\\")) return;
      if (!In(path, "srv\\a\\") && !In(path, "srv\\b\\")) {
        later_.insert(path.substr(0, path.find_last_of("/\\")));
        return;
      }
      if (!In(path, "srv\\a\\")) return;
      if (++first_files_ != 140 || std::this_thread::get_id() == taker_) return;
    }
    WaitUntil([this] { return later_.size() == 6; });
  }
  // The second folder's listing waits, on a worker, until the first one's
  // files are all read, and so about to be committed.
  void BeforeFolder(const std::string& path) {
    if (!In(path + "\\", "srv\\b\\") || std::this_thread::get_id() == taker_) return;
    WaitUntil([this] { return first_files_ == 150; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const std::thread::id taker_;
  const std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::mutex mutex_;
  std::set<std::string> later_;  // the later folders a file was read in
  int first_files_ = 0;
};

TEST(SurveyRunTest, AFolderListedLateHasAllItsFilesSurveyed) {
  if (!kPosixHost) GTEST_SKIP() << "sparse files of a megabyte each";
  TempDir dir;
  const std::string folders = "abcdefgh";
  std::string lines;
  for (char folder : folders) {
    for (int i = 0; i < 150; ++i) {
      const std::string name = std::string("srv/") + folder + "/F" + std::to_string(i) + ".EXE";
      dir.Write(name, "MZ VeRsIoN=1.0");
      ASSERT_TRUE(ResizeFile(dir / name, 1 << 20));
      SetModificationTime(dir / name, 1994, 9, 5);
    }
    lines += std::string("srv/") + folder + "\n";
  }
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\n" + lines + "[EXTENSIONS]\n.EXE\n");
  CurrentDir here(dir.path());
  for (int attempt = 0; attempt < 4; ++attempt) {
    ScriptedHost host;
    LateFolder late(host);
    RunResult run = RunQuillanHere({"--jobs", "8", "--snapshot", "LATE", "--digest"}, &host);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string list = ReadFileBytes(dir / "LATE.QLN");
    EXPECT_EQ(Count(list, "sha256="), 1200u);
    for (char folder : folders) {
      const std::string line = std::string("dir=srv/") + folder + " ";
      EXPECT_EQ(Count(list, line), 150u) << folder << ", attempt " << attempt;
    }
    RemoveFile((dir / "LATE.QLN").c_str());
  }
}
