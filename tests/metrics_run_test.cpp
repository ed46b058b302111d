// --metrics, {date} and {time} through the program: the figures of a judged
// run count every verdict, by list too, and the bytes read and digested; a
// run that ends before judging writes its duration, end and status alone;
// nothing is written under a name that is refused, nor into a folder that
// another run holds. The file is readable to all whatever the umask and is
// read here by a reader of the text format of our own, which also runs
// under Wine (promtool and the node exporter read it in
// tests/metrics_program_test.sh): lines end in a line feed alone on every
// host. Names take the run's start date and time before they are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "helpers.h"

namespace {

namespace fs = std::filesystem;

// ---- A reader of the text format ----

struct Sample {
  std::string family;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// True if `c` may stand in a metric or label name (past its first place,
// digits too).
bool IsNameByte(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// Reads a name at `at`; false when there is none.
bool ReadName(const std::string& line, std::size_t& at, std::string& name) {
  std::size_t start = at;
  while (at < line.size() && IsNameByte(line[at], at == start)) ++at;
  name = line.substr(start, at - start);
  return !name.empty();
}

// Reads the labels after a '{' at `at`, up to and past the '}'.
bool ReadLabels(const std::string& line, std::size_t& at, Sample& sample, std::string& fault) {
  while (true) {
    std::string name;
    if (!ReadName(line, at, name) || line.compare(at, 2, "=\"") != 0) {
      fault = "a label without a name or quotes";
      return false;
    }
    at += 2;
    std::string value;
    while (at < line.size() && line[at] != '"') {
      if (line[at] == '\\') {
        char next = at + 1 < line.size() ? line[at + 1] : '\0';
        if (next != '\\' && next != '"' && next != 'n') {
          fault = "an escape the format does not know";
          return false;
        }
        value += next == 'n' ? '\n' : next;
        at += 2;
      } else {
        value += line[at++];
      }
    }
    if (at == line.size()) {
      fault = "a label value without its end";
      return false;
    }
    ++at;
    if (!sample.labels.emplace(name, value).second) {
      fault = "a label twice";
      return false;
    }
    if (at < line.size() && line[at] == ',') {
      ++at;
      continue;
    }
    if (at < line.size() && line[at] == '}') {
      ++at;
      return true;
    }
    fault = "labels without their end";
    return false;
  }
}

// The number at the end of a sample line.
bool ReadValue(const std::string& text, double& value) {
  if (text == "NaN" || text == "+Inf" || text == "-Inf") {
    value = text == "NaN" ? NAN : text == "+Inf" ? INFINITY : -INFINITY;
    return true;
  }
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

// The samples of a metrics file, or the first fault in `fault` (with the
// line it is in): every line ends in a line feed alone; each family has one
// # HELP and then one # TYPE gauge line before its samples, and its samples
// follow one another; label values hold only the format's escapes; every
// value is a number; no series comes twice.
std::vector<Sample> ReadMetrics(const std::string& text, std::string& fault) {
  std::vector<Sample> samples;
  std::set<std::string> families, series;
  std::string family;  // whose # TYPE came last
  bool helped = false;
  if (!text.empty() && text.back() != '\n') fault = "no line feed at the end";
  for (const std::string& line : Lines(text)) {
    if (!fault.empty()) break;
    fault = line.find('\r') != std::string::npos ? "a carriage return" : "";
    std::size_t at = 0;
    std::string name;
    if (fault.empty() && line.rfind("# HELP ", 0) == 0) {
      at = 7;
      if (!ReadName(line, at, name) || families.count(name) != 0) fault = "a help line out of turn";
      families.insert(name);
      family.clear();
      helped = true;
    } else if (fault.empty() && line.rfind("# TYPE ", 0) == 0) {
      at = 7;
      if (!ReadName(line, at, name) || !helped || line.substr(at) != " gauge") {
        fault = "a type line out of turn, or not a gauge";
      }
      family = name;
      helped = false;
    } else if (fault.empty()) {
      Sample sample;
      if (!ReadName(line, at, sample.family) || sample.family != family) {
        fault = "a sample outside its family";
      } else if (at < line.size() && line[at] == '{') {
        ++at;
        ReadLabels(line, at, sample, fault);
      }
      if (fault.empty() &&
          (at >= line.size() || line[at] != ' ' || !ReadValue(line.substr(at + 1), sample.value))) {
        fault = "no value";
      }
      if (fault.empty() && !series.insert(line.substr(0, at)).second) fault = "a series twice";
      samples.push_back(sample);
    }
    if (!fault.empty()) fault += ": " + line;
  }
  return samples;
}

// The samples of the metrics file at `path`, read by ReadMetrics without
// a fault.
std::vector<Sample> MetricsAt(const std::string& path) {
  std::string fault;
  std::vector<Sample> samples = ReadMetrics(ReadFileBytes(path), fault);
  EXPECT_EQ(fault, "") << path;
  return samples;
}

// The value of the series `family` with `labels` (the server's aside), or
// NaN when there is none.
double ValueOf(const std::vector<Sample>& samples, const std::string& family,
               std::map<std::string, std::string> labels = {}) {
  for (const Sample& sample : samples) {
    std::map<std::string, std::string> others = sample.labels;
    others.erase("server");
    if (sample.family == family && others == labels) return sample.value;
  }
  return NAN;
}

// The families of `samples`, each once.
std::set<std::string> FamiliesOf(const std::vector<Sample>& samples) {
  std::set<std::string> families;
  for (const Sample& sample : samples) families.insert(sample.family);
  return families;
}

const std::set<std::string> kEndFamilies = {"quillan_last_run_end_timestamp_seconds",
                                            "quillan_last_run_exit_status",
                                            "quillan_run_duration_seconds"};

// The end of a run that wrote only its end: the three families, every one
// for `server`, and `status`.
void ExpectEndAlone(const std::vector<Sample>& samples, int status, const std::string& server) {
  EXPECT_EQ(FamiliesOf(samples), kEndFamilies);
  EXPECT_EQ(samples.size(), 3u);
  for (const Sample& sample : samples) EXPECT_EQ(sample.labels.at("server"), server);
  EXPECT_EQ(ValueOf(samples, "quillan_last_run_exit_status"), status);
  EXPECT_GE(ValueOf(samples, "quillan_run_duration_seconds"), 0);
  EXPECT_GT(ValueOf(samples, "quillan_last_run_end_timestamp_seconds"), 1.7e9);
}

TEST(MetricsReaderTest, FaultsOfTheFormatAreFound) {
  const std::string head = "# HELP q A gauge.\n# TYPE q gauge\n";
  const struct {
    std::string text;
    bool good;
  } cases[] = {
      {head + "q{server=\"a\\\"b\\\\c\\nd\"} 1.5e3\nq 2\n", true},
      {head + "q{server=\"a\"} 1\r\n", false},
      {head + "q{server=\"a\\t\"} 1\n", false},
      {head + "q{server=\"a\"} one\n", false},
      {head + "q{server=\"a\"} 1\nq{server=\"a\"} 2\n", false},
      {"q 1\n", false},
      {"# HELP q A gauge.\n# TYPE q counter\nq 1\n", false},
      {head + "q 1", false},
      {head + head + "q 1\n", false},
  };
  for (const auto& c : cases) {
    std::string fault;
    ReadMetrics(c.text, fault);
    EXPECT_EQ(fault.empty(), c.good) << c.text << fault;
  }
}

// ---- A run that judges ----

// A program file with its embedded version, after `filler` bytes.
std::string Program(const std::string& version, std::size_t filler = 0) {
  return "MZ" + std::string(filler, 'x') + std::string("\0VeRsIoN=", 9) + version +
         std::string("\0\n", 2);
}

int64_t SizeOf(const TempDir& dir, const std::string& name) {
  return static_cast<int64_t>(ReadFileBytes(dir / name).size());
}

// Every verdict: against a list of the design's format (BASE), a path list
// with digests (PATHS, made by a snapshot) and [OURFILES]; a file nobody
// expects; an entry no file has; and a list that is not there (NOPE). The
// figures count them by list, and the bytes read include the digests'.
// Where the snapshot records folders (a host whose survey can be full), the
// audit surveys in full: tree/listed is then an entry of PATHS (ok), and
// tree one nobody expects.
TEST(MetricsRunTest, JudgedRunCountsEveryVerdictByList) {
  TempDir dir;
  dir.Write("tree/B1.EXE", Program("1.00"));
  dir.Write("tree/B2.EXE", Program("1.00", 3));
  dir.Write("tree/O1.EXE", Program("2.00"));
  dir.Write("tree/O2.EXE", Program("2.00", 5));
  dir.Write("tree/U.EXE", Program("3.00"));
  dir.Write("tree/listed/P1.EXE", Program("4.00", 40000));
  dir.Write("tree/listed/P2.EXE", Program("4.00"));
  dir.Write("tree/listed/P3.EXE", Program("4.00"));
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\ntree/listed\n[EXTENSIONS]\n.EXE\n");
  RunResult snapshot = RunQuillanBinary(dir.path(), {"-q", "--snapshot", "PATHS", "--digest"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  const int folders = ReadFileBytes(dir / "PATHS.QLN").find(" type=folder ") != std::string::npos;
  dir.Write("tree/listed/P2.EXE", Program("4.01"));  // the same size, another digest
  ASSERT_TRUE(RemoveFile(dir / "tree/listed/P3.EXE"));
  const std::string b1 = std::to_string(SizeOf(dir, "tree/B1.EXE"));
  const std::string o1 = std::to_string(SizeOf(dir, "tree/O1.EXE"));
  dir.Write("BASE.QLN", "The base\nNAME SIZE DATE VERSION TAG\nB1.EXE " + b1 +
                            " 5,9,94 1.00 BASE\nB2.EXE " + b1 + " 5,9,94 1.00 BASE\n");
  dir.Write("QUILLAN.INI",
            "[DIRECTORIES]\ntree\ntree/listed\n[EXTENSIONS]\n.EXE\n"
            "[PRODUCTS]\nBASE\nNOPE\nPATHS\n[OURFILES]\nO1.EXE " +
                o1 + " 05.09.94 2.00\nO2.EXE " + o1 + " 05.09.94 2.00\n");
  RunResult run = RunQuillanBinary(dir.path(), {"-q", "--strict", "--metrics", "m.prom", "FS01"});
  EXPECT_EQ(run.status, 6) << run.err;
  std::vector<Sample> samples = MetricsAt(dir / "m.prom");
  const struct {
    const char* verdict;
    double count;
  } entries[] = {
      {"ok", 3.0 + folders}, {"deviates", 3}, {"unexpected", 1.0 + folders}, {"missing", 1}};
  for (const auto& e : entries) {
    EXPECT_EQ(ValueOf(samples, "quillan_entries", {{"verdict", e.verdict}}), e.count) << e.verdict;
  }
  const struct {
    const char* list;
    double ok, deviates, missing;
  } lists[] = {{"BASE", 1, 1, 0},
               {"NOPE", 0, 0, 0},
               {"PATHS", 1.0 + folders, 1, 1},
               {"[OURFILES]", 1, 1, 0}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list);
    auto of = [&](const char* verdict) {
      return ValueOf(samples, "quillan_list_entries", {{"list", l.list}, {"verdict", verdict}});
    };
    EXPECT_EQ(of("ok"), l.ok);
    EXPECT_EQ(of("deviates"), l.deviates);
    EXPECT_EQ(of("missing"), l.missing);
  }
  EXPECT_EQ(ValueOf(samples, "quillan_files_surveyed"), 7 + 2 * folders);
  int64_t all = 0;
  for (const char* name : {"B1", "B2", "O1", "O2", "U", "listed/P1", "listed/P2"}) {
    all += SizeOf(dir, std::string("tree/") + name + ".EXE");
  }
  const int64_t digested = SizeOf(dir, "tree/listed/P1.EXE") + SizeOf(dir, "tree/listed/P2.EXE");
  // The digested files are read once, for their versions and digests
  // alike; every other file is no larger than the version's last 32 KB.
  EXPECT_EQ(ValueOf(samples, "quillan_bytes_read"), static_cast<double>(all));
  EXPECT_EQ(ValueOf(samples, "quillan_bytes_digested"), static_cast<double>(digested));
  EXPECT_EQ(ValueOf(samples, "quillan_last_run_exit_status"), 6);
  EXPECT_EQ(samples.size(), 4u + 4 * 3 + 6);
  for (const Sample& sample : samples) EXPECT_EQ(sample.labels.at("server"), "FS01");
}

// ---- Runs that end before judging ----

// A run in `dir` over a ScriptedHost in this process, in the folder.
RunResult RunHere(const TempDir& dir, ScriptedHost& host, const std::vector<std::string>& args) {
  CurrentDir here(dir.path());
  return RunQuillanHere(args, &host);
}

TEST(MetricsRunTest, RunThatEndsBeforeJudgingWritesItsEndAlone) {
  const std::string ini = "[DIRECTORIES]\ntree\n[EXTENSIONS]\n.EXE\n";
  const struct {
    const char* what;
    bool ini;
    std::vector<std::string> args;
    int status;
  } programs[] = {
      {"no configuration", false, {"FS01"}, 2},
      {"--json names the configuration", true, {"--json", "QUILLAN.INI", "FS01"}, 1},
      {"--html names a folder", true, {"--html", "tree", "FS01"}, 3},
      {"a server name that is refused", true, {"a/b"}, 1},
  };
  for (const auto& c : programs) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("tree/A.EXE", Program("1.00"));
    if (c.ini) dir.Write("QUILLAN.INI", ini);
    std::vector<std::string> args = {"-q", "--metrics", "m.prom"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunQuillanBinary(dir.path(), args);
    EXPECT_EQ(run.status, c.status) << run.err;
    ExpectEndAlone(MetricsAt(dir / "m.prom"), c.status, c.args.back());
    EXPECT_FALSE(FileExists(dir / "FS01.RPT"));
  }
  // Faults the scripted host brings about: a configuration that cannot be
  // read to its end, a report that cannot be created, and results that
  // cannot be put in place after the run judged (the figures of that
  // judging, which would say it went well, are not).
  const struct {
    const char* what;
    void (*fault)(ScriptedHost& host);
    int status;
  } faults[] = {
      {"the configuration cannot be read",
       [](ScriptedHost& h) { h.read_failures["QUILLAN.INI"] = 5; }, 7},
      {"the report cannot be created",
       [](ScriptedHost& h) { h.file_faults["FS01.RPT"] = ScriptedHost::FileStep::kCreate; }, 3},
      {"the results cannot be put in place",
       [](ScriptedHost& h) { h.file_faults["r.jsonl"] = ScriptedHost::FileStep::kRename; }, 3},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("tree/A.EXE", Program("1.00"));
    dir.Write("QUILLAN.INI", ini);
    ScriptedHost host;
    c.fault(host);
    RunResult run = RunHere(dir, host, {"-q", "--json", "r.jsonl", "--metrics", "m.prom", "FS01"});
    EXPECT_EQ(run.status, c.status) << run.err;
    ExpectEndAlone(MetricsAt(dir / "m.prom"), c.status, "FS01");
    EXPECT_FALSE(FileExists(dir / "r.jsonl"));
  }
}

// No figures under a name that is itself refused, nor for a command line
// that cannot be used, nor for a folder another run holds or that cannot be
// entered: an earlier file stays as it was.
TEST(MetricsRunTest, NoFiguresUnderARefusedNameNorForAnotherRunsFolder) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* kept;  // the file that must be as it was
  } cases[] = {
      {"it names the configuration", {"--metrics", "QUILLAN.INI", "FS01"}, 1, "QUILLAN.INI"},
      {"it names the file of --json",
       {"--json", "m.prom", "--metrics", "m.prom", "FS01"},
       1,
       "m.prom"},
      {"it names the report", {"--metrics", "FS01.RPT", "FS01"}, 1, "FS01.RPT"},
      {"it is a folder", {"--metrics", "tree", "FS01"}, 3, "m.prom"},
      {"an unknown option", {"--metrics", "m.prom", "--bogus", "FS01"}, 1, "m.prom"},
      {"no server name", {"--metrics", "m.prom"}, 1, "m.prom"},
      {"a folder of -C that is not there",
       {"--metrics", "m.prom", "-C", "gone", "FS01"},
       2,
       "m.prom"},
      {"another run holds the folder", {"--metrics", "m.prom", "FS01"}, 8, "m.prom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("tree/A.EXE", Program("1.00"));
    dir.Write("QUILLAN.INI", "[DIRECTORIES]\ntree\n[EXTENSIONS]\n.EXE\n");
    dir.Write("FS01.RPT", "the earlier report\n");
    dir.Write("m.prom", "the earlier figures\n");
    const std::string kept = ReadFileBytes(dir / c.kept);
    std::unique_ptr<RunLock> lock;
    if (c.status == 8) {
      bool held = false;
      std::string why;
      lock = RealHost().LockRun(dir / ".quillan.lock", held, why);
      ASSERT_NE(lock, nullptr) << why;
    }
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunQuillanBinary(dir.path(), args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(ReadFileBytes(dir / c.kept), kept);
    EXPECT_EQ(ReadFileBytes(dir / "m.prom"), "the earlier figures\n");
  }
}

#ifndef _WIN32
// The exporter reads the figures as a user of its own: a new file and a
// replaced one (even one only its owner could read) are readable to all
// whatever the umask, while the other outputs keep to it.
TEST(MetricsRunTest, FiguresAreReadableToAllWhateverTheUmask) {
  TempDir dir;
  dir.Write("tree/A.EXE", Program("1.00"));
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\ntree\n[EXTENSIONS]\n.EXE\n");
  mode_t mask = umask(077);
  for (int run = 0; run < 2; ++run) {
    RunResult result =
        RunQuillanBinary(dir.path(), {"-q", "--json", "r.jsonl", "--metrics", "m.prom", "FS01"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat figures, results;
    ASSERT_EQ(stat((dir / "m.prom").c_str(), &figures), 0);
    ASSERT_EQ(stat((dir / "r.jsonl").c_str(), &results), 0);
    EXPECT_EQ(figures.st_mode & 07777, 0644u) << "run " << run;
    EXPECT_EQ(results.st_mode & 07777, 0600u) << "run " << run;
    chmod((dir / "m.prom").c_str(), 0600);
  }
  umask(mask);
}
#endif

// ---- Names by the run's start ----

// The start as the scripted clock gives it, 2 hours east of UTC, and a
// steady clock that moves on 12.25 seconds between its readings.
LocalTime Started() {
  LocalTime started;
  started.date = {5, 9, 1994};
  started.hour = 7;
  started.minute = 8;
  started.second = 9;
  started.offset_minutes = 120;
  return started;
}

void SetClock(ScriptedHost& host) {
  host.now = Started();
  auto readings = std::make_shared<int>(0);
  host.steady_clock = [readings] { return 100.0 + 12.25 * (*readings)++; };
}

TEST(MetricsRunTest, NamesTakeTheRunsStartBeforeTheyAreChecked) {
  TempDir dir;
  dir.Write("tree/A.EXE", Program("1.00"));
  dir.Write("QUILLAN.INI", "[DIRECTORIES]\ntree\n[EXTENSIONS]\n.EXE\n");
  ScriptedHost host;
  SetClock(host);
  RunResult run = RunHere(dir, host,
                          {"-q", "--json", "r-{date}.jsonl", "--html", "p-{time}.html", "--metrics",
                           "m-{date}-{time}.prom", "FS01"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(dir.path()),
            (std::vector<std::string>{"FS01.RPT", "QUILLAN.INI", "m-1994-09-05-070809.prom",
                                      "p-070809.html", "r-1994-09-05.jsonl", "tree"}));
  EXPECT_NE(
      ReadFileBytes(dir / "r-1994-09-05.jsonl").find("\"started\":\"1994-09-05T07:08:09+02:00\""),
      std::string::npos);
  std::vector<Sample> samples = MetricsAt(dir / "m-1994-09-05-070809.prom");
  EXPECT_EQ(ValueOf(samples, "quillan_run_duration_seconds"), 12.25);
  EXPECT_EQ(ValueOf(samples, "quillan_last_run_end_timestamp_seconds"), 778741689);  // 05:08:09Z

  // Two names that are one once replaced clash.
  ScriptedHost again;
  SetClock(again);
  run = RunHere(dir, again,
                {"-q", "--json", "x-{date}.jsonl", "--html", "x-1994-09-05.jsonl", "FS01"});
  EXPECT_EQ(run.status, 1);
  std::erase(run.err, '\r');  // whatever line ends the captured stream gives
  EXPECT_EQ(run.err, "Option '--html' names the file of --json: x-1994-09-05.jsonl\n");
}

}  // namespace
