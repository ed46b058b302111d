// The run driver: banner, command line, the order of the phases, the
// messages of what went wrong, and the exit status.
#include "quillan.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accept.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "context.h"
#include "exit_status.h"
#include "host/process.h"
#include "inputs/config.h"
#include "inputs/lists_reading.h"
#include "judge/judge.h"
#include "options.h"
#include "outputs/change_list.h"
#include "outputs/echo.h"
#include "outputs/html_report.h"
#include "outputs/json_results.h"
#include "outputs/metrics_report.h"
#include "outputs/output_files.h"
#include "outputs/report.h"
#include "outputs/snapshot.h"
#include "records/sorting.h"
#include "run_steps.h"
#include "show.h"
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
void Banner(FILE* out) {
  const char* version = kVersionMarker + std::strlen("VeRsIoN=");
  std::fprintf(out, "Quillan %s %s %s\n", version, kRights, BuildDate());
}

// ---- The audit's outputs ----

// The outputs of an audit, in the order they are named, the file of
// --metrics last; the report once the server name is known to be usable.
std::vector<RunFile> AuditOutputs(const Context& run, const Options& options) {
  std::vector<RunFile> outputs;
  if (!run.settings.server_tag.empty()) outputs.push_back({"the report", ReportName(run.settings)});
  if (!options.json_file.empty() && options.json_file != kStandardOutput)
    outputs.push_back({"the file of --json", options.json_file, "--json"});
  if (!options.html_file.empty() && options.html_file != kStandardOutput)
    outputs.push_back({"the file of --html", options.html_file, "--html"});
  if (!options.metrics_file.empty())
    outputs.push_back({"the file of --metrics", options.metrics_file, "--metrics"});
  return outputs;
}

// The report of `audit` and its echo; false (after the message) when the
// report cannot be written. No report is made when nothing was found.
bool WriteReport(Context& run, const Audit& audit, OutputFiles& files) {
  if (audit.found.empty() && audit.missing.empty()) {
    run.console.Say("Nothing to report\n");
    return true;
  }
  const std::string name = ReportName(run.settings);
  std::string why;
  AtomicFile* report =
      files.Create(name, OutputFiles::Kind::kReport, AtomicFile::Existing::kReplace, why);
  if (report == nullptr) {
    run.console.Say(why);
    return false;
  }
  report->Reserve(LikelyReportBytes(audit));
  WriteReportTo(audit, run.settings, report->Stream(), run.host.Today(), run.workers.get());
  // A quiet run writes the change list alone, a run with a path list the
  // change list in place of the design's echo.
  if (run.console.Quiet() || audit.ShowsPaths()) {
    WriteChangeListTo(audit, run.settings, run.console.Out(), run.workers.get());
  } else {
    WriteEchoTo(audit, run.settings, run.console.Out(), run.workers.get());
  }
  if (report->Finish()) return true;
  run.console.Say("Could not write " + ShownName(name) + "\n");
  return false;
}

// The file of --metrics is read by the node exporter, which runs as a user
// of its own: readable to all whatever the umask.
constexpr int kMetricsMode = 0644;

// The temporary file of --metrics, its lines ending in a line feed alone on
// every host as its format asks; null (after the message) when it cannot be
// created.
AtomicFile* CreateMetrics(Context& run, const Options& options, OutputFiles& files) {
  std::string why;
  AtomicFile* metrics =
      files.Create(options.metrics_file, OutputFiles::Kind::kResult, AtomicFile::Existing::kReplace,
                   why, kMetricsMode, LineEnds::kLineFeed);
  if (metrics == nullptr) run.console.Say(why);
  return metrics;
}

// The figures every run that writes them has: the server, the duration, the
// end (now) and the exit status.
RunFigures EndFigures(Context& run, const Options& options, int status) {
  RunFigures figures;
  figures.server = options.server;
  figures.duration_seconds = run.host.SteadySeconds() - run.started_seconds;
  figures.end_timestamp = SecondsSince1970(run.host.Now());
  figures.exit_status = status;
  return figures;
}

// What an audit's outputs have come to, for the figures of a run that ends
// before it judges.
struct AuditEnd {
  std::vector<RunFile> outputs;  // AuditOutputs
  std::vector<RunFile> inputs;   // the files read that no output may replace, as far as known
  bool held = false;             // the run's folder is held (or could not be locked)
  bool judged = false;           // the figures went with the results
};

// The figures of a run that ended with `status` before it judged (or whose
// results could not be put in place): its duration, its end and its status
// alone, so that whoever watches them sees a failed run. The file is checked
// and written as every output, under the folder's lock. None when no file
// is named, when the file's own name is what was refused, or when another
// run holds the folder (status 8): that run writes the figures, and these
// would stand for it, or take the place of its own.
void WriteEndFigures(Context& run, const Options& options, AuditEnd& end, OutputFiles& files,
                     int status) {
  if (options.metrics_file.empty() || end.judged || status == kExitLocked) return;
  if (!end.held) {
    bool other = false;
    std::string why, said;
    files.Begin(NamesOf(end.outputs), other, why, said);
    run.console.Say(said);
    if (other) return;
  }
  OutputCheck check = CheckOutput(run.host, end.outputs, end.outputs.size() - 1, end.inputs);
  if (check.problem != OutputCheck::Problem::kNone) return;
  files.AbandonAll();
  AtomicFile* metrics = CreateMetrics(run, options, files);
  if (metrics == nullptr) return;
  WriteMetricsTo(EndFigures(run, options, status), metrics->Stream());
  if (AtomicFile* failed = files.CommitAll()) {
    run.console.Say("Could not write " + ShownName(failed->Target()) + "\n");
  }
}

// The results of --json, --html and --metrics, which carry the run's status
// decided already; false (after the message) when one cannot be created.
// The figures are created last, so that they are put in place only once
// every other output is.
bool WriteResults(Context& run, const Options& options, const RunHeader& header, const Audit& audit,
                  const SurveyResult& surveyed, int status, OutputFiles& files) {
  std::string why;
  if (options.json_file == kStandardOutput) {
    WriteJsonTo(audit, header, status, run.console.Results(), run.workers.get());
  } else if (!options.json_file.empty()) {
    AtomicFile* json = files.Create(options.json_file, OutputFiles::Kind::kResult,
                                    AtomicFile::Existing::kReplace, why);
    if (json == nullptr) {
      run.console.Say(why);
      return false;
    }
    json->Reserve(LikelyJsonBytes(audit));
    WriteJsonTo(audit, header, status, json->Stream(), run.workers.get());
  }
  if (options.html_file == kStandardOutput) {
    WriteHtmlTo(audit, header, status, run.settings.html_page_entries, run.console.Results(),
                run.workers.get());
  } else if (!options.html_file.empty()) {
    AtomicFile* html = files.Create(options.html_file, OutputFiles::Kind::kResult,
                                    AtomicFile::Existing::kReplace, why);
    if (html == nullptr) {
      run.console.Say(why);
      return false;
    }
    WriteHtmlTo(audit, header, status, run.settings.html_page_entries, html->Stream(),
                run.workers.get());
  }
  if (!options.metrics_file.empty()) {
    AtomicFile* metrics = CreateMetrics(run, options, files);
    if (metrics == nullptr) return false;
    RunFigures figures = EndFigures(run, options, status);
    TakeAuditCounts(audit.counts, run.store.list_names, figures);
    figures.bytes_read = surveyed.bytes_read;
    figures.bytes_digested = surveyed.bytes_digested;
    WriteMetricsTo(figures, metrics->Stream());
  }
  return true;
}

// The report, its echo and the results, put in place together: every file
// is written out and closed, and standard output flushed, before the first
// is renamed, so that either all of them replace their earlier versions or
// (when one cannot be written) none does. The status the run ends with:
// the console's and --strict's, decided before the results are written.
int WriteOutputs(Context& run, const Options& options, const RunHeader& header, const Audit& audit,
                 const SurveyResult& surveyed, OutputFiles& files, AuditEnd& end) {
  if (!WriteReport(run, audit, files)) return kExitNoReport;
  int status = Finish(run.console, kExitDone);
  if (status == kExitDone && options.strict && audit.counts.NotOk() + surveyed.unreached > 0) {
    status = kExitNotOk;
  }
  if (!WriteResults(run, options, header, audit, surveyed, status, files)) return kExitNoReport;
  std::fflush(run.console.Out());
  if (AtomicFile* failed = files.CommitAll()) {
    run.console.Say("Could not write " + ShownName(failed->Target()) + "\n");
    return kExitNoReport;
  }
  end.judged = true;
  return status;
}

// ---- The runs ----

// The design's run: configuration, reference lists, survey, report; with
// --json, --html and --metrics their results too. `end` says how far the
// outputs got.
int AuditServer(Context& run, const Options& options, OutputFiles& files, AuditEnd& end) {
  std::string refusal = SetServerTag(run, options.server);
  // Every output is checked before any list or surveyed file is read.
  end.outputs = AuditOutputs(run, options);
  end.inputs = {{"the configuration", "QUILLAN.INI"}};
  if (!refusal.empty()) return Refuse(run.console, "Server name " + refusal);
  if (!options.html_file.empty()) {
    if (std::string page = SetHtmlPageEntries(run); !page.empty()) {
      run.console.Say(page);
      return kExitSyntax;
    }
  }
  const std::vector<RunFile>& outputs = end.outputs;
  if (int status = HoldFolder(run, files, outputs); status != kExitDone) return status;
  end.held = true;
  if (int status = CheckOutputsOf(run, outputs, end.inputs); status != kExitDone) return status;
  bool results = !options.json_file.empty() || !options.html_file.empty();
  RunHeader header = results ? HeaderOf(run, options) : RunHeader{};
  ConfigReading config;
  if (int status = ReadConfigurationOf(run, config); status != kExitDone) return status;
  end.inputs = ListInputs(run);
  end.inputs.insert(end.inputs.begin(), {"the configuration", "QUILLAN.INI"});
  if (int status = CheckOutputsOf(run, outputs, end.inputs); status != kExitDone) return status;
  TakeExclusions(run, options);
  // The product lists are read while the subtrees are expanded.
  ListsReading lists(run.host, run.store, run.workers.get());
  lists.Start();
  SurveyPlan plan;
  plan.lists = &lists;
  plan.full = SurveysInFull(run, lists);
  plan.details.resources = plan.full;
  plan.name_unreached_lines = options.strict || !lists.Kinds().path_lists.empty();
  PackageSource packages;
  if (int status = TakePackages(run, options, packages, plan.details); status != kExitDone) {
    return status;
  }
  SurveyResult surveyed = SurveyPhase(run, config, std::move(plan));
  if (!lists.ReadError().empty()) {
    run.console.Say(lists.ReadError());
    return kExitNoRead;
  }
  SortFound(run.store, run.workers.get());
  Audit audit = Judge(run.store, run.workers.get(), options.packages);
  // The jobs that ran: more than asked where the workers grew for a share.
  if (run.workers != nullptr) header.jobs = std::max(header.jobs, run.workers->most_threads());
  return WriteOutputs(run, options, header, audit, surveyed, files, end);
}

// The audit, and the figures of one that ends before it judges.
int RunAudit(Context& run, const Options& options) {
  OutputFiles files(run.host);
  AuditEnd end;
  int status = AuditServer(run, options, files, end);
  if (status != kExitDone) WriteEndFigures(run, options, end, files, status);
  return status;
}

// --snapshot NAME: the survey of an audit, written as NAME.QLN.
int Snapshot(Context& run, const Options& options) {
  const std::string& name = options.snapshot_name;
  if (std::string refusal = Refusal(run.host, name.c_str(), name.size()); !refusal.empty()) {
    return Refuse(run.console, "Snapshot name " + refusal);
  }
  // The list is used through a [PRODUCTS] line naming it.
  if (const char* refusal = WhyNoProductLine(name)) {
    return Refuse(run.console, std::string("Snapshot name ") + refusal);
  }
  const std::string file_name = name + ".QLN";
  const std::string exists = ShownName(file_name) + " exists; use --force to replace it\n";
  const std::vector<RunFile> outputs = {{"the snapshot's list", file_name}};
  OutputFiles files(run.host);
  if (int status = HoldFolder(run, files, outputs); status != kExitDone) return status;
  if (!options.force && run.host.Exists(file_name)) {
    run.console.Say(exists);
    return kExitSyntax;
  }
  if (int status = CheckOutputsOf(run, outputs, {{"the configuration", "QUILLAN.INI"}});
      status != kExitDone) {
    return status;
  }
  ConfigReading config;
  if (int status = ReadConfigurationOf(run, config); status != kExitDone) return status;
  TakeExclusions(run, options);
  // [PRODUCTS] is read, but a snapshot compares nothing. A path list holds
  // every entry a full survey finds.
  SurveyPlan plan;
  plan.details.details = !options.classic;
  plan.details.all_digests = options.digest;
  plan.full = !options.classic;
  plan.details.resources = plan.full;
  plan.name_unreached_lines = options.strict || plan.full;
  PackageSource packages;
  if (int status = TakePackages(run, options, packages, plan.details); status != kExitDone) {
    return status;
  }
  SurveyPhase(run, config, std::move(plan));
  // A path list is sorted by path, whatever the order of the list.
  if (options.classic) SortFound(run.store, run.workers.get());
  // The product tag: the first 8 characters of the name, up to a blank.
  std::string tag = name.substr(0, TagLength(name.c_str()));
  tag = tag.substr(0, tag.find(' '));
  Audit found = FoundAlone(run.store);
  std::string why;
  AtomicFile* list = files.Create(
      file_name, OutputFiles::Kind::kReport,
      options.force ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kKeep, why);
  if (list == nullptr) {
    run.console.Say(why);
    return kExitNoReport;
  }
  CalendarDate today = run.host.Today();
  SnapshotCounts counts =
      options.classic ? WriteClassicListTo(found, run.settings, list->Stream(), run.console.Err(),
                                           file_name, tag, today)
                      : WritePathListTo(found, list->Stream(), tag, today, run.workers.get(), 3);
  if (files.CommitAll() != nullptr) {
    if (!options.force && run.host.Exists(file_name)) {
      run.console.Say(exists);
      return kExitSyntax;
    }
    run.console.Say("Could not write " + ShownName(file_name) + "\n");
    return kExitNoReport;
  }
  if (!run.console.Quiet()) {
    std::fprintf(run.console.Out(), "%s: %ld %s, %ld left out\n", ShownName(file_name).c_str(),
                 counts.entries, counts.entries == 1 ? "entry" : "entries", counts.left_out);
  }
  return Finish(run.console, kExitDone);
}

// -C DIR: each folder entered in turn, before anything is read or written.
int EnterFolders(Host& host, Console& console, const Options& options) {
  for (const std::string& folder : options.directories) {
    std::string why;
    if (!host.EnterFolder(folder, why)) {
      console.Say("Cannot enter folder " + ShownName(folder) + ": " + why + "\n");
      return kExitNoIni;
    }
  }
  return kExitDone;
}

// {date} and {time} in the names of the results, as of the run's start.
void NameResultsByTime(Options& options, const LocalTime& started) {
  for (std::string* name : {&options.json_file, &options.html_file, &options.metrics_file}) {
    *name = WithRunTime(*name, started);
  }
}

int Main(Host& host, int argc, char** argv, std::function<bool()> may_start) {
  Options options = ParseOptions(argc, argv);
  Context run(host);
  run.started = host.Now();
  run.started_seconds = host.SteadySeconds();
  Console& console = run.console;
  if (options.help) {
    WriteHelp(console.Out());
    return Finish(console, kExitDone);
  }
  console.SetQuiet(options.quiet && !options.version);
  if (options.json_file == kStandardOutput || options.html_file == kStandardOutput) {
    console.KeepOutputForResults();
  }
  if (options.error.empty()) {
    int entered = EnterFolders(host, console, options);
    if (entered != kExitDone) return entered;
  }
  if (!console.Quiet()) {
    Banner(console.Out());
    std::fflush(console.Out());
  }
  if (options.version) return Finish(console, kExitDone);
  if (!options.error.empty()) return Refuse(console, options.error);
  if (!options.snapshot && options.server == nullptr) {
    WriteUsageLine(console.Err());
    return kExitSyntax;
  }
  // The run's workers, for the subtree expansion, the survey, the judge and
  // the outputs. With the default job count they may grow once the folders
  // are known (a network share); one job is this thread alone.
  int jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  if (jobs > 1 || options.jobs == 0) {
    run.workers = std::make_unique<Workers>(jobs > 1 ? jobs : 0, std::move(may_start));
  }
  run.workers_may_grow = options.jobs == 0;
  if (options.snapshot) return Snapshot(run, options);
  if (options.accept) return RunAccept(run, options);
  NameResultsByTime(options, run.started);
  if (options.show) return RunShow(run, options);
  return RunAudit(run, options);
}

}  // namespace

const char* BuildDate() { return __DATE__; }

// No handler for a failed allocation here: unwinding this thread would free
// the run's records while tasks on the workers still point into them. The
// new-handler, and the end of what nothing catches, end the run where the
// allocation failed (SetUpProcess).
int RunQuillanOn(Host& host, int argc, char** argv, std::function<bool()> may_start) {
  return Main(host, argc, argv, std::move(may_start));
}

int RunQuillan(int argc, char** argv) {
  SetUpProcess();
  return RunQuillanOn(RealHost(), argc, argv);
}
