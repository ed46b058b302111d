// The run driver: banner, command line, the order of the phases, exit
// statuses.
#include "quillan.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "basics/text.h"
#include "exit_status.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "host/host.h"
#include "host/process.h"
#include "inputs/config.h"
#include "inputs/expansion.h"
#include "inputs/product_list.h"
#include "judge/judge.h"
#include "options.h"
#include "outputs/html_report.h"
#include "outputs/json_results.h"
#include "outputs/report.h"
#include "outputs/snapshot.h"
#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"
#include "records/lists.h"
#include "records/path_list.h"
#include "survey/entry.h"
#include "survey/survey.h"
#include "version.h"

// The program's own markers. A survey of the program's folder finds the
// first one and reports the program's version (the banner prints it too);
// where the compiler knows how, both are kept in the binary whatever uses
// them.
#if defined(__GNUC__)
#define KEEP_IN_BINARY [[gnu::used]]
#else
#define KEEP_IN_BINARY
#endif
KEEP_IN_BINARY static const char kVersionMarker[] = "VeRsIoN=" QUILLAN_VERSION;
KEEP_IN_BINARY static const char kBuildMarker[] =
    "BuIlT=" __DATE__ " CoPyRiGhT=The Quillan developers";

namespace {

const char kRights[] = "(c) The Quillan developers";

// "Quillan", the version, the rights notice and the build date.
void Banner() {
  const char* version = kVersionMarker + std::strlen("VeRsIoN=");
  std::printf("Quillan %s %s %s\n", version, kRights, BuildDate());
}

// A message for standard error followed by the usage line: the command line
// cannot be used.
int Refuse(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  WriteUsageLine(stderr);
  return kExitSyntax;
}

// Why a name from the command line cannot name a file in the current
// folder, or nothing when it can: it must not reach another folder nor
// carry control characters, nor be a device's name where the host has those.
std::string Refusal(const char* name, std::size_t length) {
  NameRules rules = TheHost().FileNameRules();
  if (!IsPlainName(name, length, rules.refused)) return RefusedNameMessage(rules.refused);
  if (rules.device_names && IsDeviceName(std::string_view(name, length))) {
    return "must not be a device name\n";
  }
  return {};
}

// The server name becomes a file name in the current folder and stands in
// every page footer.
std::string SetServerTag(const char* argument) {
  std::size_t length = TagLength(argument);
  std::string refusal = Refusal(argument, length);
  if (!refusal.empty()) return refusal;
  std::memcpy(ServerTag, argument, length);
  ServerTag[length] = '\0';
  return {};
}

// True if everything written to standard output so far reached it.
bool StandardOutputWritten() {
  bool flushed = std::fflush(stdout) == 0;
  return flushed && !std::ferror(stdout);
}

// The product reference files opened before they are read, the first of
// them first; each is closed once read.
using OpenedLists = std::deque<std::unique_ptr<BinaryFile>>;

// Reads the product reference files, releasing each product record as it
// is used, up to one that could not be opened for want of resources (which
// is not absent): that lack, or kNone when every file is read. The first
// files come from `opened`.
OpenFailure ReadProducts(OpenedLists& opened) {
  while (FirstProd != nullptr) {
    if (!opened.empty()) {
      ReadOpenProductFile(*opened.front(), FirstProd->name);
      opened.pop_front();
    } else {
      ClearOpenFailure();
      if (!ReadProductFile(FirstProd->name)) {
        if (LacksResources(LastOpenFailure())) return LastOpenFailure();
        SayAboutList(ShownName(FirstProd->name) + " not found\n");
      }
    }
    ReleaseFirstProduct();
  }
  return OpenFailure::kNone;
}

// Reads every product reference file. No other job runs while the lists
// are read, so nothing would give back a resource that one lacked.
void LoadProducts(OpenedLists& opened) {
  OpenFailure lacked = ReadProducts(opened);
  if (lacked != OpenFailure::kNone) OutOfResources(ResourceName(lacked));
}

// What the loaded path lists ask of the survey: modes and digests, the
// latter of the files whose paths have them only. `digest_paths` must
// outlive the survey.
void AskForListedDetails(std::unordered_set<std::string>& digest_paths) {
  digest_paths = PathsWithDigests(FirstReference);
  SurveyDetails details;
  details.details = NeedsDetails(FirstReference);
  details.digest_paths = &digest_paths;
  SetSurveyDetails(details);
}

// The product reference files read on a worker while the subtrees are
// expanded, and made ready for the survey: sorted, and what they ask of it
// asked. What the readers say is kept and written out when the main thread
// takes the lists, before the survey writes anything, where it would have
// been written had the main thread read them. A file that cannot be opened
// for want of resources is left, with those after it, for the main thread
// to read once the expansion has given back what it held.
//
// Only path lists ask anything of the survey. The lists are opened here
// first, up to a few of them: when all of them are open and none is a path
// list, the survey reads files while the lists are being read.
class ProductsAhead {
 public:
  ProductsAhead() : ahead_(TheWorkers()) {}

  void Start() {
    OpenAhead();
    ticket_ = ahead_.Queue([this](long&) {
      Read();
      return OpenFailure::kNone;
    });
  }

  // True if the survey must not read a file before the lists are in.
  bool FilesWait() const { return !files_first_; }

  // Takes the lists unless `wait` is false and a worker is still reading
  // them; true once they are taken.
  bool TakeIfRead(bool wait) {
    if (!taken_ && !wait && ticket_ != nullptr && ahead_.has_workers() &&
        !ReadAhead::IsDone(ticket_)) {
      return false;
    }
    Take({});
    return true;
  }

  // Waits for the lists (or reads them now) and reads any left, once
  // `quiet` has made sure no other job holds a resource.
  void Take(const std::function<void()>& quiet) {
    if (taken_) return;
    taken_ = true;
    bool started = ticket_ != nullptr;
    if (started) ahead_.Take(ticket_);
    std::fputs(said_.c_str(), stderr);
    if (started && FirstProd == nullptr) return;  // read and made ready there
    if (quiet) quiet();
    LoadProducts(opened_);
    Ready();
  }

 private:
  // Lists opened at the start beyond this many would hold descriptors the
  // survey may need.
  static constexpr std::size_t kMostOpenedAhead = 8;

  void OpenAhead() {
    bool all = true;
    bool path_list = false;
    for (const Product* product = FirstProd; product != nullptr; product = product->next) {
      std::unique_ptr<BinaryFile> file;
      if (opened_.size() < kMostOpenedAhead) file = TheHost().OpenBinary(product->name);
      if (file == nullptr) {
        all = false;  // read by name, and told about, in its turn
        break;
      }
      path_list = path_list || IsPathListFile(*file);
      opened_.push_back(std::move(file));
    }
    files_first_ = all && !path_list;
  }

  void Read() {
    KeepListMessages(&said_);
    bool all_read = ReadProducts(opened_) == OpenFailure::kNone;
    KeepListMessages(nullptr);
    if (all_read) Ready();
  }

  void Ready() {
    // Asked while the entries still lie in the order they were read; lists
    // without paths ask nothing (and the survey may be under way).
    if (!files_first_) AskForListedDetails(digest_paths_);
    SortReferences(FirstReference);
  }

  ReadAhead ahead_;
  ReadAhead::Ticket ticket_;
  OpenedLists opened_;
  bool files_first_ = false;
  bool taken_ = false;
  std::string said_;
  std::unordered_set<std::string> digest_paths_;  // outlives the survey
};

// The lists of an earlier run in the same process. They are released when
// the next run starts, not at the end of theirs: walking a million records
// to free them one by one would cost the user a wait that the end of the
// process does at once.
void ReleaseAll() {
  ReleaseFound();
  ReleaseExpected();
  ReleaseDirs();
  ReleaseExts();
  ReleaseReferences();
}

// The configuration; false (after its messages) when there is none. The
// subtrees are left in `subtrees` for the survey to expand.
bool ReadConfiguration(std::vector<Dir*>& subtrees) {
  ClearOpenFailure();
  if (ReadIni(&subtrees)) return true;
  if (LacksResources(LastOpenFailure())) OutOfResources(ResourceName(LastOpenFailure()));
  std::fprintf(stderr, "INI-File not found\n");
  WriteUsageLine(stderr);
  return false;
}

// The end of a run whose files are written: a console that lost text
// changes the status.
int Finish(int status) {
  if (StandardOutputWritten()) return status;
  std::fprintf(stderr, "Could not write standard output\n");
  return kExitNoConsole;
}

// ---- Reference lists with paths ----

// What a snapshot in the new format asks of the survey: every detail, and
// with --digest every file's digest.
void AskForSnapshotDetails(const Options& options) {
  SurveyDetails details;
  details.details = !options.classic;
  details.all_digests = options.digest;
  SetSurveyDetails(details);
}

SnapshotFormat FormatOf(const Options& options) {
  return options.classic ? SnapshotFormat::kClassic : SnapshotFormat::kPathList;
}

// ---- The results of --json and --html ----

// The absolute names of the files a run reads and writes, for the check
// that no output names another file of the run.
std::string InThisFolder(const std::string& name) {
  return AbsoluteName(TheHost().CurrentFolder(), name);
}

// Why the output `name` of `option` cannot be used beside the other files
// named in `taken` ("" when it can).
std::string OutputClash(const char* option, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& taken) {
  std::string absolute = InThisFolder(name);
  for (const auto& [what, other] : taken) {
    if (SameFileName(absolute, InThisFolder(other))) {
      return std::string("Option '") + option + "' names " + what + ": " + ShownName(name) + "\n";
    }
  }
  return "";
}

// The check before anything is read: the outputs of --json and --html are
// neither the report, QUILLAN.INI nor each other.
std::string OutputsClash(const Options& options) {
  std::vector<std::pair<std::string, std::string>> taken = {{"the report", ReportName()},
                                                            {"the configuration", "QUILLAN.INI"}};
  std::string why;
  if (!options.json_file.empty()) why = OutputClash("--json", options.json_file, taken);
  if (why.empty() && !options.html_file.empty()) {
    if (!options.json_file.empty()) taken.push_back({"the file of --json", options.json_file});
    why = OutputClash("--html", options.html_file, taken);
  }
  return why;
}

// The same check against the reference lists QUILLAN.INI names, before
// any of them is read.
std::string OutputsClashWithLists(const Options& options) {
  std::vector<std::pair<std::string, std::string>> taken;
  for (const Product* p = FirstProd; p != nullptr; p = p->next) {
    taken.push_back({"a reference list", p->name});
  }
  std::string why;
  if (!options.json_file.empty()) why = OutputClash("--json", options.json_file, taken);
  if (why.empty() && !options.html_file.empty()) {
    why = OutputClash("--html", options.html_file, taken);
  }
  return why;
}

// An output that would overwrite another file of the run: refused before
// anything more is read.
int RefuseOutput(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  return kExitSyntax;
}

// Creates the output file `name`; null with the message in `why`. A folder
// of that name is refused here, before anything is written, so that no
// rename fails after another file of the run is in place.
std::unique_ptr<AtomicFile> MakeResultFile(const std::string& name, std::string& why) {
  if (OpenFolderAt(TheHost(), name) != nullptr) {
    why = "Could not write " + ShownName(name) + ": it is a folder\n";
    return nullptr;
  }
  auto file = std::make_unique<AtomicFile>(name);
  if (file->Created()) return file;
  why = "Could not create " + ShownName(name) + "\n";
  return nullptr;
}

// The same, the message written at once.
std::unique_ptr<AtomicFile> CreateResultFile(const std::string& name) {
  std::string why;
  std::unique_ptr<AtomicFile> file = MakeResultFile(name, why);
  if (file == nullptr) std::fputs(why.c_str(), stderr);
  return file;
}

// The file of --json, made before the report is written so that its file
// lines are written in the report's walk. A file that could not be made is
// said to be so after the report, where the other outputs' failures are.
struct JsonUnderWay {
  std::unique_ptr<AtomicFile> file;
  std::unique_ptr<JsonResults> lines;
  std::string why;
};

JsonUnderWay StartJson(const Audit& audit, const Options& options, const RunHeader& header) {
  JsonUnderWay json;
  if (options.json_file.empty()) return json;
  json.file = MakeResultFile(options.json_file, json.why);
  if (json.file != nullptr) {
    json.file->Reserve(LikelyJsonBytes(audit));
    json.lines = std::make_unique<JsonResults>(audit, header, json.file->Stream());
  }
  return json;
}

// Finishes the results of --json (its file lines are written) and writes
// those of --html with the run's status decided already, then puts them in
// place together with the finished report
// `report` (null when there is none): every file is written out and closed,
// and standard output flushed, before the first is renamed, so that either
// all of them replace their earlier versions or (when one cannot be
// written) none does. The status the run ends with.
int WriteResults(const Audit& audit, const Options& options, const RunHeader& header,
                 std::unique_ptr<AtomicFile> report, JsonUnderWay json_under_way, int status) {
  std::unique_ptr<AtomicFile> json = std::move(json_under_way.file), html;
  if (!options.json_file.empty()) {
    if (json == nullptr) {
      std::fputs(json_under_way.why.c_str(), stderr);
      return kExitNoReport;
    }
    json_under_way.lines->Finish(status);
  }
  if (!options.html_file.empty()) {
    html = CreateResultFile(options.html_file);
    if (html == nullptr) return kExitNoReport;
    WriteHtmlTo(audit, header, status, html->Stream());
  }
  std::vector<AtomicFile*> files;
  for (AtomicFile* file : {report.get(), json.get(), html.get()}) {
    if (file != nullptr) files.push_back(file);
  }
  std::fflush(stdout);
  if (AtomicFile* failed = CommitAll(files)) {
    std::fprintf(stderr, "Could not write %s\n", ShownName(failed->Target()).c_str());
    return kExitNoReport;
  }
  return status;
}

RunHeader HeaderOf(const Options& options) {
  RunHeader header;
  header.version = QUILLAN_VERSION;
  header.server = options.server;
  header.started = IsoLocalTime(TheHost().Now());
  header.config = InThisFolder("QUILLAN.INI");
  header.jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  return header;
}

// The status once the report is written: the report's result, the console,
// and --strict.
int StatusAfterReport(ReportResult result, const Options& options, long not_ok) {
  if (result == ReportResult::kCannotOpen || result == ReportResult::kCannotWrite) {
    return kExitNoReport;
  }
  int status = Finish(kExitDone);
  if (status == kExitDone && options.strict && not_ok + UnreachedFolders() > 0) return kExitNotOk;
  return status;
}

// ---- The runs ----

// The design's run: configuration, reference lists, survey, report; with
// --json and --html their results too, which carry the status decided by
// the report and are put in place together with it.
int RunAudit(const Options& options) {
  if (std::string refusal = SetServerTag(options.server); !refusal.empty()) {
    return Refuse("Server name " + refusal);
  }
  std::string clash = OutputsClash(options);
  if (!clash.empty()) return RefuseOutput(clash);
  bool results = !options.json_file.empty() || !options.html_file.empty();
  RunHeader header = results ? HeaderOf(options) : RunHeader{};
  std::vector<Dir*> subtrees;
  if (!ReadConfiguration(subtrees)) return kExitNoIni;
  clash = OutputsClashWithLists(options);
  if (!clash.empty()) {
    ReleaseProducts();
    ReleaseAll();
    return RefuseOutput(clash);
  }
  // The product lists are read while the subtrees are expanded.
  ProductsAhead products;
  products.Start();
  auto before_files = [&](SubtreeExpansion& expansion) {
    if (products.FilesWait()) products.Take([&] { expansion.Finish(); });
  };
  SurveyAll(std::move(subtrees), before_files,
            [&](bool wait) { return products.TakeIfRead(wait); });
  SetSurveyDetails({});
  SortFound(FirstFound);
  if (!Quiet()) std::printf("\n");
  int status = kExitDone;
  {
    Audit audit = JudgeLists();
    if (!results) {
      status = StatusAfterReport(WriteReport(audit), options, audit.not_ok);
    } else {
      std::unique_ptr<AtomicFile> report;
      JsonUnderWay json = StartJson(audit, options, header);
      ReportResult result = WriteFinishedReport(audit, report, json.lines.get());
      status = StatusAfterReport(result, options, audit.not_ok);
      if (status != kExitNoReport) {
        status = WriteResults(audit, options, header, std::move(report), std::move(json), status);
      }
    }
  }
  return status;
}

// --snapshot NAME: the survey of an audit, written as NAME.QLN.
int Snapshot(const Options& options) {
  const std::string& name = options.snapshot_name;
  if (std::string refusal = Refusal(name.c_str(), name.size()); !refusal.empty()) {
    return Refuse("Snapshot name " + refusal);
  }
  // The list is used through a [PRODUCTS] line naming it.
  if (const char* refusal = WhyNoProductLine(name)) {
    return Refuse(std::string("Snapshot name ") + refusal);
  }
  const std::string file_name = name + ".QLN";
  if (!options.force && SnapshotExists(file_name)) {
    std::fprintf(stderr, "%s exists; use --force to replace it\n", ShownName(file_name).c_str());
    return kExitSyntax;
  }
  std::vector<Dir*> subtrees;
  if (!ReadConfiguration(subtrees)) return kExitNoIni;
  ReleaseProducts();  // read, but a snapshot compares nothing
  AskForSnapshotDetails(options);
  SurveyAll(std::move(subtrees));
  SetSurveyDetails({});
  // A path list is sorted by path, whatever the order of the list.
  if (options.classic) SortFound(FirstFound);
  if (!Quiet()) std::printf("\n");
  // The product tag: the first 8 characters of the name, up to a blank.
  std::string tag = name.substr(0, TagLength(name.c_str()));
  tag = tag.substr(0, tag.find(' '));
  SnapshotCounts counts;
  Audit found;  // a snapshot judges nothing: the found files alone
  found.first_found = FirstFound;
  SnapshotResult result =
      WriteSnapshot(found, file_name, tag, options.force, counts, FormatOf(options));
  if (result == SnapshotResult::kExists) return kExitSyntax;
  if (result != SnapshotResult::kWritten) return kExitNoReport;
  if (!Quiet()) {
    std::printf("%s: %ld %s, %ld left out\n", ShownName(file_name).c_str(), counts.entries,
                counts.entries == 1 ? "entry" : "entries", counts.left_out);
  }
  return Finish(kExitDone);
}

// -C DIR: each folder entered in turn, before anything is read or written.
int EnterFolders(const Options& options) {
  for (const std::string& folder : options.directories) {
    std::string why;
    if (!TheHost().EnterFolder(folder, why)) {
      std::fprintf(stderr, "Cannot enter folder %s: %s\n", ShownName(folder).c_str(), why.c_str());
      return kExitNoIni;
    }
  }
  return kExitDone;
}

int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  if (options.help) {
    WriteHelp(stdout);
    return Finish(kExitDone);
  }
  SetQuiet(options.quiet && !options.version);
  if (options.error.empty()) {
    int entered = EnterFolders(options);
    if (entered != kExitDone) return entered;
  }
  if (!Quiet()) {
    Banner();
    std::fflush(stdout);
  }
  if (options.version) return Finish(kExitDone);
  if (!options.error.empty()) return Refuse(options.error);
  if (!options.snapshot && options.server == nullptr) {
    WriteUsageLine(stderr);
    return kExitSyntax;
  }
  // The run's workers, for the subtree expansion and the survey. With the
  // default job count they may grow once the folders are known (a network
  // share); one job is the main thread alone.
  int jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  std::unique_ptr<Workers> workers;
  if (jobs > 1 || options.jobs == 0) workers = std::make_unique<Workers>(jobs > 1 ? jobs : 0);
  SetWorkers(workers.get(), options.jobs == 0);
  ReleaseAll();
  int status = options.snapshot ? Snapshot(options) : RunAudit(options);
  SetWorkers(nullptr);
  return status;
}

}  // namespace

const char* BuildDate() { return __DATE__; }

int RunQuillan(int argc, char** argv) {
  SetUpProcess();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    OutOfMemory("working memory");
  }
}
