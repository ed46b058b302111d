/*
 * Carries out the single steps of a run, from checking arguments and reading the configuration to
 * the survey and the hold on the folder. The steps share the `Context`, whose settings, store and
 * console they read or fill. A step that can end the run returns an exit status, with kExitDone
 * meaning go on; the checks of a name or a value return a message instead, empty when there is no
 * objection. Exclusions have to be taken after the folder lines are in the store and before the
 * survey, which is handed a pointer to them.
 */
#include "run_steps.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "basics/paths.h"
#include "basics/text.h"
#include "exit_status.h"
#include "host/process.h"
#include "version.h"

int Refuse(Console& console, const std::string& message) {
  console.Say(message);
  WriteUsageLine(console.Err());
  return kExitSyntax;
}

// Looks at the first `length` characters only, so `name` may go on behind them. The device-name
// check applies only where the host's rules ask for it.
std::string Refusal(Host& host, const char* name, std::size_t length) {
  NameRules rules = host.FileNameRules();
  if (!IsPlainName(name, length, rules.refused)) return RefusedNameMessage(rules.refused);
  if (rules.device_names && IsDeviceName(std::string_view(name, length))) {
    return "must not be a device name\n";
  }
  return {};
}

// The length that is checked is also the length that is stored, and a refused tag leaves the
// setting as it was.
std::string SetServerTag(Context& run, const char* argument) {
  std::size_t length = TagLength(argument);
  std::string refusal = Refusal(run.host, argument, length);
  if (!refusal.empty()) return refusal;
  run.settings.server_tag.assign(argument, length);
  return {};
}

// An unset or empty variable keeps the setting and is no error.
std::string SetHtmlPageEntries(Context& run) {
  std::optional<std::string> value = run.host.EnvironmentVariable("QUILLAN_PAGE_ENTRIES");
  if (!value.has_value() || value->empty()) return {};
  const char* end = value->data() + value->size();
  int64_t entries = 0;
  auto [stop, error] = std::from_chars(value->data(), end, entries);
  // The number has to take up the whole value: "12x" stops at the x, "+5" does not parse, "-5"
  // parses but is negative, and one too large for 64 bits sets `error`. "0" is accepted.
  if (error != std::errc() || stop != end || entries < 0) {
    return "QUILLAN_PAGE_ENTRIES must be a whole number: " + ShownName(*value) + "\n";
  }
  run.settings.html_page_entries = entries;
  return {};
}

// Unwritten output overrides `status`, even one that already tells of a failure.
int Finish(Console& console, int status) {
  if (console.OutputWritten()) return status;
  console.Say("Could not write standard output\n");
  return kExitNoConsole;
}

int ReadConfigurationOf(Context& run, ConfigReading& config) {
  OpenFailure failure = OpenFailure::kNone;
  bool read = ReadConfiguration(run.host, run.store, run.settings, config, &failure);
  run.console.Say(config.said);
  // A configuration can count as read and still carry a read error, which ends the run with a
  // status of its own.
  if (read && !config.read_error.empty()) {
    run.console.Say("Could not read QUILLAN.INI: " + config.read_error + "\n");
    return kExitNoRead;
  }
  if (read) return kExitDone;
  // Told apart here so that a lack of resources is not reported as a missing file.
  if (LacksResources(failure)) EndOutOfResources(ResourceName(failure));
  run.console.Say("INI-File not found\n");
  WriteUsageLine(run.console.Err());
  return kExitNoIni;
}

void TakeExclusions(Context& run, const Options& options) {
  Exclusions& exclusions = run.settings.exclusions;
  const bool windows = run.host.FileNameRules().windows_paths;
  for (const std::string& text : options.exclusions) {
    PathPattern pattern;
    std::string why;
    if (PathPattern::Make(text, windows, pattern, why)) {
      // A bad pattern is reported and left out; the others still apply.
      exclusions.Add(std::move(pattern));
    } else {
      run.console.Say("Problem with '" + ShownName(text) + "': " + why + "\n");
    }
  }
  if (exclusions.empty()) return;
  const std::string current = run.host.CurrentFolder();
  for (const Dir* dir = run.store.dirs.first; dir != nullptr; dir = dir->next) {
    exclusions.SetLine(dir,
                       AbsoluteName(PathSpelling{windows}, current, NormalisedFolder(dir->name)));
  }
}

SurveyResult SurveyPhase(Context& run, ConfigReading& config, SurveyPlan plan) {
  // Moves the subtrees out of `config`, so they are there for one survey only.
  plan.subtrees = std::move(config.subtrees);
  plan.may_grow = run.workers_may_grow;
  plan.exclusions = &run.settings.exclusions;
  SurveyResult result =
      SurveyAll(run.host, run.listings, run.workers.get(), run.store, run.console, plan);
  if (!run.console.Quiet()) std::fputs("\n", run.console.Out());
  return result;
}

bool SurveysInFull(Context& run, const ListsReading& lists) {
  const auto& path_lists = lists.Kinds().path_lists;
  // No path lists at all counts as not in full. One older list is enough for false, but the loop
  // goes on so that every such list is named.
  bool full = !path_lists.empty();
  for (const auto& list : path_lists) {
    if (list.version >= 3) continue;
    full = false;
    run.console.Say(ShownName(list.name) +
                    " is a version 2 list: take a new snapshot to record folders, links and "
                    "hidden files\n");
  }
  return full;
}

std::string InThisFolder(Host& host, const std::string& name) {
  return AbsoluteName(PathSpelling{host.FileNameRules().windows_paths}, host.CurrentFolder(), name);
}

std::vector<std::string> NamesOf(const std::vector<RunFile>& files) {
  std::vector<std::string> names;
  for (const RunFile& file : files) names.push_back(file.name);
  return names;
}

// Walks the product records, so it has to run before they are released.
std::vector<RunFile> ListInputs(const Context& run) {
  std::vector<RunFile> lists;
  for (const Product* p = run.store.products.first; p != nullptr; p = p->next) {
    lists.push_back({"a reference list", p->name});
  }
  return lists;
}

int CheckOutputsOf(Context& run, const std::vector<RunFile>& outputs,
                   const std::vector<RunFile>& inputs) {
  OutputCheck check = CheckOutputs(run.host, outputs, inputs);
  if (check.problem == OutputCheck::Problem::kNone) return kExitDone;
  run.console.Say(check.message);
  // A clash between names is the caller's mistake and gets the syntax status; any other problem
  // means that the report cannot be written.
  return check.problem == OutputCheck::Problem::kClash ? kExitSyntax : kExitNoReport;
}

int HoldFolder(Context& run, OutputFiles& files, const std::vector<RunFile>& outputs) {
  bool held = false;
  std::string why, said;
  files.Begin(NamesOf(outputs), held, why, said);
  run.console.Say(said);
  // `held` means held by another run, so false is the good outcome.
  if (!held) return kExitDone;
  run.console.Say("Another run holds " + ShownName(run.host.CurrentFolder()) + "\n");
  return kExitLocked;
}

RunHeader HeaderOf(Context& run, const Options& options) {
  RunHeader header;
  header.version = QUILLAN_VERSION;
  header.server = options.server;
  header.started = IsoLocalTime(run.started);
  header.config = InThisFolder(run.host, "QUILLAN.INI");
  header.jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  return header;
}

int TakePackages(Context& run, const Options& options, PackageSource& packages,
                 SurveyDetails& details) {
  if (!options.packages) return kExitDone;
  const bool windows = run.host.FileNameRules().windows_paths;
  packages.root =
      AbsoluteName(PathSpelling{windows}, run.host.CurrentFolder(), options.package_root);
  std::string why;
  if (!packages.database.Load(run.host, packages.root, why)) {
    run.console.Say("Could not read the package database of " + ShownName(packages.root) + ": " +
                    why + "\n");
    return kExitNoRead;
  }
  // After a successful load, `why` is a warning: the first reason for which parts were left out.
  if (!why.empty()) {
    run.console.Say("The package database of " + ShownName(packages.root) + ": " +
                    std::to_string(packages.database.Skipped()) +
                    " parts left out, the first: " + why + "\n");
  }
  // Only a pointer is kept, so `packages` has to outlive the use of `details`.
  details.packages = &packages.database;
  details.package_root = packages.root;
  return kExitDone;
}
