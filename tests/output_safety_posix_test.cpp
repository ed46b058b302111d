// The outputs of a run against everything else in its folder: names that
// lead to the files the run reads or to each other (through a link to the
// folder), outputs that are no regular files, the lock that keeps a second
// run out, the temporary files and the torn set that killed runs leave,
// and the owner of a file that is replaced. Every case runs the built
// program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"

namespace {

namespace fs = std::filesystem;

const char kServer[] = "SRV";
const char kReport[] = "SRV.RPT";

std::string Program(const std::string& version) {
  return std::string("MZ\0\0 program text ", 19) + "VeRsIoN=" + version + " end";
}

// What an entry of a folder is, with the bytes of a regular file.
std::string Describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISREG(st.st_mode)) return "file " + ReadFileBytes(path);
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) {
    return "device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
  }
  if (S_ISLNK(st.st_mode)) return "link " + fs::read_symlink(path).string();
  return "other";
}

// A run's folder: QUILLAN.INI surveys srv/ against the list BASE.QLN, in
// which each of `files` files has another size, so that the console echoes
// each (about 70 bytes a file); `d` is a link to the folder itself.
class RunFolder {
 public:
  explicit RunFolder(int files = 2) {
    std::string references = "heading\nheading\n";
    for (int i = 0; i < files; ++i) {
      std::string name = "F" + std::to_string(10000 + i) + ".EXE";
      dir_.Write("srv/" + name, Program("1.00"));
      references += name + " 1 5, 9,94 1.00 BASE\n";
    }
    dir_.Write("BASE.QLN", references);
    dir_.Write("QUILLAN.INI", "[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nBASE\n");
    EXPECT_TRUE(MakeLink(".", dir_ / "d"));
  }

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // The folder as the run's messages name it.
  std::string Shown() const { return fs::canonical(dir_.path()).string(); }

  // The run with `args`, the server name added.
  RunResult Run(std::vector<std::string> args) const {
    args.push_back(kServer);
    return RunQuillanBinary(dir_.path(), args, 60);
  }

  // Every entry of the folder (not below) as Describe tells it.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const std::string& name : ListFolder(dir_.path())) contents[name] = Describe(dir_ / name);
    return contents;
  }

 private:
  TempDir dir_;
};

// The names of a folder after a run that wrote `outputs` there, with what
// RunFolder makes.
std::vector<std::string> NamesWith(std::vector<std::string> outputs) {
  for (const char* made : {"BASE.QLN", "QUILLAN.INI", "d", "srv"}) outputs.push_back(made);
  std::sort(outputs.begin(), outputs.end());
  return outputs;
}

// True if the text ends with the summary line of the JSON results.
bool EndsWithSummary(const std::string& json) {
  std::vector<std::string> lines = Lines(json);
  return !lines.empty() && lines.back().rfind("{\"summary\":", 0) == 0;
}

// ---- Names that lead to another file of the run ----

// An output that reaches a file the run reads, or another output, through
// a link to the run's folder is refused by what it leads to, before any
// list or surveyed file is read: nothing in the folder changes.
TEST(OutputSafetyTest, OutputThatLeadsToAnotherFileOfTheRunIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
    std::vector<std::string> earlier;  // files there before the run
  };
  const Case cases[] = {
      {"a reference list",
       {"--json", "d/BASE.QLN"},
       "Option '--json' names a reference list: d/BASE.QLN",
       {kReport}},
      {"the report",
       {"--json", "d/SRV.RPT"},
       "Option '--json' names the report: d/SRV.RPT",
       {kReport}},
      {"the report, not there yet",
       {"--html", "d/SRV.RPT"},
       "Option '--html' names the report: d/SRV.RPT",
       {}},
      {"the configuration",
       {"--json", "d/QUILLAN.INI"},
       "Option '--json' names the configuration: d/QUILLAN.INI",
       {kReport}},
      {"each other, neither there yet",
       {"--json", "x.json", "--html", "d/x.json"},
       "Option '--html' names the file of --json: d/x.json",
       {kReport}},
      {"each other, the first there",
       {"--json", "x.json", "--html", "d/x.json"},
       "Option '--html' names the file of --json: d/x.json",
       {kReport, "x.json"}},
      {"the lock of the run's folder",
       {"--json", "d/.quillan.lock"},
       "Option '--json' names the lock of the run's folder: d/.quillan.lock",
       {kReport}},
      {"the record of a commit",
       {"--json", "a.json", "--html", ".quillan-commit"},
       "Option '--html' names the record of the run's commit: .quillan-commit",
       {kReport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder;
    for (const std::string& name : c.earlier) folder.Write(name, "earlier " + name + "\n");
    const auto before = folder.Contents();

    RunResult run = folder.Run(c.args);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message + "\n");  // no progress dot: nothing surveyed
    EXPECT_EQ(folder.Contents(), before);

    // The same run in this process, its host's calls recorded: no folder of
    // the survey is listed and no list is opened.
    ScriptedHost host;
    std::vector<std::string> args = c.args;
    args.push_back(kServer);
    {
      CurrentDir here(folder.path());
      EXPECT_EQ(RunQuillanHere(args, &host).status, 1);
    }
    for (const std::string& path : host.opened) {
      EXPECT_TRUE(path == "QUILLAN.INI" || path == ".quillan-commit") << path;
    }
    for (const std::string& path : host.folders) EXPECT_EQ(path.find("srv"), std::string::npos);
    EXPECT_EQ(folder.Contents(), before);
  }
}

// ---- Outputs that are no regular files ----

// A FIFO, a folder (also a link to one with a '/' after it, which leads
// into it) or a link to a FIFO where an output is to go: the first two are
// no files to replace (status 3, before anything is surveyed, and no
// earlier output replaced); the link is replaced by the file, never
// written through.
TEST(OutputSafetyTest, FifoOrFolderIsNeverReplaced) {
  RunFolder folder;
  ASSERT_TRUE(MakeFifo(folder / "fifo"));
  ASSERT_TRUE(MakeFifo(folder / "PIPE.RPT"));
  folder.Write("folder/inside", "inside\n");
  ASSERT_TRUE(MakeLink("fifo", folder / "to-fifo"));
  ASSERT_TRUE(MakeLink("folder", folder / "to-folder"));
  folder.Write(kReport, "earlier report\n");
  folder.Write("a.json", "earlier json\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--json", "fifo", kServer}, "Could not write fifo: it is not a regular file"},
      {{"--html", "d/fifo", kServer}, "Could not write d/fifo: it is not a regular file"},
      {{"--json", "a.json", "--html", "fifo", kServer},
       "Could not write fifo: it is not a regular file"},
      {{"--json", "folder", kServer}, "Could not write folder: it is a folder"},
      {{"--json", "a.json", "--html", "d/folder", kServer},
       "Could not write d/folder: it is a folder"},
      {{"--json", "d/", kServer}, "Could not write d/: it is a folder"},
      {{"--json", "a.json", "--html", "to-folder/", kServer},
       "Could not write to-folder/: it is a folder"},
      {{"PIPE"}, "Could not write PIPE.RPT: it is not a regular file"},
  };
  const auto before = folder.Contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult run = RunQuillanBinary(folder.path(), c.args, 60);  // a FIFO opened would block
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(folder.Contents(), before);
  }

  RunResult run = folder.Run({"--json", "to-fifo"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Describe(folder / "fifo"), "fifo");
  EXPECT_TRUE(EndsWithSummary(ReadFileBytes(folder / "to-fifo")));
}

TEST(OutputSafetyTest, DeviceIsNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for mknod";
  RunFolder folder;
  if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod refused here: " << std::strerror(errno);
  }
  ASSERT_TRUE(MakeFifo(folder / "fifo"));
  folder.Write(kReport, "earlier report\n");
  const auto before = folder.Contents();
  ASSERT_EQ(before.at("null"), "device 1,3");
  for (const char* device : {"null", "d/null"}) {
    SCOPED_TRACE(device);
    RunResult run = folder.Run({"--json", device, "--html", "fifo"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, std::string("Could not write ") + device + ": it is not a regular file\n");
    EXPECT_EQ(folder.Contents(), before);
  }
}

// ---- The lock of the run's folder ----

// Waits until the folder holds a name that begins with `prefix`; false
// after 60 s.
bool NameAppears(const std::string& folder, const std::string& prefix) {
  for (int i = 0; i < 6000; ++i) {
    for (const std::string& name : ListFolder(folder)) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A run held up while it writes its report (its console echo fills a pipe
// nobody reads) holds the folder: a second run there, an audit or a
// snapshot, is refused with status 8 before it changes anything, above
// all not the first run's temporary report. Once the first run ends, its
// outputs are in place and the lock file is gone.
TEST(OutputLockTest, SecondRunIsRefusedWhileTheFirstHoldsTheFolder) {
  RunFolder folder(2000);  // about 140 KB of echoes, more than a pipe holds
  folder.Write(kReport, "earlier report\n");
  folder.Write("a.json", "earlier json\n");
  BackgroundRun first(folder.path(), {"--json", "a.json", kServer});
  ASSERT_TRUE(NameAppears(folder.path(), std::string(".") + kReport + ".quillan-"));
  const std::vector<std::string> during = ListFolder(folder.path());
  EXPECT_TRUE(FileExists(folder / ".quillan.lock"));

  const std::vector<std::string> seconds[] = {{"--json", "a.json", kServer},
                                              {"--html", "b.html", kServer},
                                              {kServer},
                                              {"--snapshot", "SNAP"}};
  for (const std::vector<std::string>& args : seconds) {
    SCOPED_TRACE(args[0]);
    RunResult second = RunQuillanBinary(folder.path(), args, 60);
    EXPECT_EQ(second.status, 8);
    EXPECT_EQ(second.err, "Another run holds " + folder.Shown() + "\n");
    EXPECT_EQ(ListFolder(folder.path()), during);
    EXPECT_EQ(ReadFileBytes(folder / kReport), "earlier report\n");
    EXPECT_EQ(ReadFileBytes(folder / "a.json"), "earlier json\n");
  }

  std::string out = first.ReadOutput();
  std::string err;
  EXPECT_EQ(first.Wait(err), 0) << err;
  EXPECT_EQ(ListFolder(folder.path()), NamesWith({kReport, "a.json"}));
  EXPECT_NE(ReadFileBytes(folder / kReport).find("F11999.EXE"), std::string::npos);
  EXPECT_TRUE(EndsWithSummary(ReadFileBytes(folder / "a.json")));
}

// The lock holds against a run of another user too, although that user
// may not write the lock file.
TEST(OutputLockTest, RunOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  RunFolder folder(2000);
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  std::string why;
  if (!UnprivilegedRunPossible(folder.path(), why)) GTEST_SKIP() << why;
  mode_t mask = umask(022);
  BackgroundRun first(folder.path(), {kServer});
  umask(mask);
  ASSERT_TRUE(NameAppears(folder.path(), std::string(".") + kReport + ".quillan-"));

  RunOptions as_nobody;
  as_nobody.unprivileged = true;
  RunResult second = RunQuillanBinaryWith(folder.path(), {kServer}, as_nobody, 60);
  EXPECT_EQ(second.status, 8);
  EXPECT_EQ(second.err, "Another run holds " + folder.Shown() + "\n");

  first.ReadOutput();
  std::string err;
  EXPECT_EQ(first.Wait(err), 0) << err;
  EXPECT_EQ(ListFolder(folder.path()), NamesWith({kReport}));
}

// A lock file left by a run that was killed locks nothing: the next run
// takes it, and removes it at its end.
TEST(OutputLockTest, LockFileOfAKilledRunIsTakenOver) {
  RunFolder folder;
  folder.Write(".quillan.lock", "");
  RunResult run = folder.Run({"--json", "a.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(folder.path()), NamesWith({kReport, "a.json"}));
}

// ---- What killed runs leave ----

// A kill while the outputs were put in place leaves the record of the set
// and the temporary files of the outputs not yet in place. The next run
// names a set that was put in place in part, and removes the record and
// every temporary file it names (the record's own too), whatever that run
// writes itself.
TEST(LeftOverTest, SetThatAKillToreIsNamedByTheNextRun) {
  struct Case {
    const char* what;
    std::string record;             // the record's lines
    std::vector<std::string> left;  // temporary files left
    std::vector<std::string> args;  // of the next run
    std::string line;               // that the next run writes first
  };
  const std::string begins = "An earlier run was ended while it put its outputs in place: ";
  const Case cases[] = {
      {"killed between the two renames",
       "a.json\na.html\n",
       {".a.html.quillan-Ab12Cd"},
       {"--json", "a.json", "--html", "a.html"},
       begins + "a.json is that run's, a.html is older\n"},
      {"killed after the report and the JSON results",
       "SRV.RPT\na.json\na.html\n",
       {".a.html.quillan-Ab12Cd"},
       {"--json", "a.json", "--html", "a.html"},
       begins + "SRV.RPT, a.json are that run's, a.html is older\n"},
      {"killed after the report, the next run writing the report alone",
       "SRV.RPT\na.json\nout/a.html\n",
       {".a.json.quillan-Ab12Cd", "out/.a.html.quillan-Xy34Zw"},
       {},
       begins + "SRV.RPT is that run's, a.json, out/a.html are older\n"},
      {"killed before the first rename",
       "SRV.RPT\na.json\n",
       {".SRV.RPT.quillan-Ab12Cd", ".a.json.quillan-Ab12Cd"},
       {"--json", "a.json"},
       ""},
      {"killed after the last rename", "SRV.RPT\na.json\n", {}, {"--json", "a.json"}, ""},
      {"killed while the record was written",
       "",
       {"..quillan-commit.quillan-Ab12Cd"},
       {"--json", "a.json"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder;
    folder.Write(kReport, "earlier report\n");
    folder.Write("a.json", "earlier json\n");
    folder.Write("out/a.html", "earlier page\n");
    if (!c.record.empty()) folder.Write(".quillan-commit", c.record);
    for (const std::string& name : c.left) folder.Write(name, "partial\n");

    RunResult run = folder.Run(c.args);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.line + ".");
    std::vector<std::string> outputs = {kReport, "a.json", "out"};
    if (std::count(c.args.begin(), c.args.end(), "a.html") > 0) outputs.push_back("a.html");
    EXPECT_EQ(ListFolder(folder.path()), NamesWith(outputs));
    EXPECT_EQ(ListFolder(folder / "out"), std::vector<std::string>{"a.html"});
  }
}

// The temporary files of the run's outputs that earlier runs left are
// removed; names that only look like them, and the temporary files of
// other names, stay as they are.
TEST(LeftOverTest, TemporaryFilesOfTheOutputsAreRemovedAndNothingElse) {
  RunFolder folder;
  const std::vector<std::string> removed = {".SRV.RPT.quillan-abc123", ".a.json.quillan-abc123",
                                            ".a.json.quillan-XYZ789", "out/.b.html.quillan-abc123"};
  const std::vector<std::string> kept = {
      "SRV.RPT.tmp",                 // not a name Quillan makes
      "SRV.RPT.abc123",              // nor this
      ".other.quillan-abc123",       // of a file that is no output of this run
      ".a.json.quillan-abc12",       // five characters
      ".a.json.quillan-abc1234",     // seven
      "a.json.quillan-abc123",       // no dot first
      "out/.a.json.quillan-abc123",  // of another folder's a.json
  };
  for (const std::string& name : removed) folder.Write(name, "left\n");
  for (const std::string& name : kept) folder.Write(name, "kept " + name + "\n");
  folder.Write(".b.html.quillan-abc123/inside", "a folder of the name\n");

  RunResult run = folder.Run({"--json", "a.json", "--html", "out/b.html"});

  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& name : removed) EXPECT_FALSE(FileExists(folder / name)) << name;
  for (const std::string& name : kept) {
    EXPECT_EQ(ReadFileBytes(folder / name), "kept " + name + "\n") << name;
  }
  EXPECT_EQ(Describe(folder / ".b.html.quillan-abc123"), "folder");
  EXPECT_EQ(ListFolder(folder / "out"),
            (std::vector<std::string>{".a.json.quillan-abc123", "b.html"}));
}

// ---- Owners ----

// In a folder every user may write (sticky, as /tmp is), a file another
// user left where an output is to go is replaced by a file of the run's
// user, which nobody else may write: its mode is the old one without the
// group's and others' right to write. A file of the run's user keeps its
// group and its mode.
TEST(OutputOwnerTest, OutputOfAnotherUserBecomesTheRunsUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  RunFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t owner_after;
    gid_t group_after;
    mode_t mode_after;
  };
  const Case cases[] = {
      {"a.json", 65534, 65534, 0666, 0, getegid(), 0644},
      {"a.html", 65534, 65534, 0600, 0, getegid(), 0600},
      {kReport, 0, 65534, 0640, 0, 65534, 0640},
  };
  for (const Case& c : cases) {
    folder.Write(c.name, "earlier\n");
    ASSERT_EQ(chown((folder / c.name).c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod((folder / c.name).c_str(), c.mode), 0);
  }

  RunResult run = folder.Run({"--json", "a.json", "--html", "a.html"});

  ASSERT_EQ(run.status, 0) << run.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    ASSERT_EQ(lstat((folder / c.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, c.owner_after);
    EXPECT_EQ(st.st_gid, c.group_after);
    EXPECT_EQ(st.st_mode & 07777, c.mode_after);
    EXPECT_NE(ReadFileBytes(folder / c.name), "earlier\n");
  }
}

}  // namespace
