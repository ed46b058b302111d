// The accept run: an audit whose one output is its baseline rewritten.
#include "accept.h"

#include <memory>
#include <string>
#include <vector>

#include "basics/paths.h"
#include "basics/text.h"
#include "exit_status.h"
#include "inputs/config.h"
#include "judge/judge.h"
#include "outputs/accepted_list.h"
#include "records/path_list_entry.h"
#include "records/sorting.h"
#include "run_steps.h"

namespace {

// The whole text of the file `name`; false with the reason when it cannot
// be read to its end.
bool ReadWhole(Host& host, const std::string& name, std::string& text, std::string& why) {
  std::unique_ptr<BinaryFile> file = host.OpenBinary(name);
  if (file == nullptr) {
    why = "it cannot be opened";
    return false;
  }
  char piece[1 << 16];
  for (int64_t at = 0;;) {
    std::size_t got = file->ReadAt(at, piece, sizeof piece);
    if (file->ReadFailed(why)) return false;
    if (got == 0) return true;
    text.append(piece, got);
    at += static_cast<int64_t>(got);
  }
}

// The [PRODUCTS] list `name` among the configuration's; false when it is
// none of them.
bool IsConfiguredList(const Context& run, const std::string& name, bool windows) {
  for (const Product* p = run.store.products.first; p != nullptr; p = p->next) {
    if (SameFileName(PathSpelling{windows}, p->name, name)) return true;
  }
  return false;
}

// The lists the accepted one may not replace: all but itself.
std::vector<RunFile> OtherInputs(const Context& run, const std::string& name, bool windows) {
  std::vector<RunFile> inputs = {{"the configuration", "QUILLAN.INI"}};
  for (const RunFile& list : ListInputs(run)) {
    if (!SameFileName(PathSpelling{windows}, list.name, name)) inputs.push_back(list);
  }
  return inputs;
}

struct LineNames {
  Host* host;
  std::string current;
  bool windows;
};

std::string AbsoluteLine(std::string_view line, const void* context) {
  const LineNames& names = *static_cast<const LineNames*>(context);
  return NormalisedFolder(
      AbsoluteName(PathSpelling{names.windows}, names.current, std::string(line)));
}

// The patterns of the command line; a refusal for one that is none.
std::string TakePatterns(const Options& options, bool windows, AcceptRules& rules) {
  for (const std::string& text : options.rest) {
    PathPattern pattern;
    std::string why;
    if (!PathPattern::Make(text, windows, pattern, why)) {
      return "Problem with '" + ShownName(text) + "': " + why + "\n";
    }
    rules.patterns.push_back(std::move(pattern));
  }
  return {};
}

// The list's text, when it is a path list of version 3; else the status
// the run ends with, after the message.
int ReadBaseline(Context& run, const std::string& name, std::string& text) {
  std::string why;
  if (!ReadWhole(run.host, name, text, why)) {
    run.console.Say("Could not read " + ShownName(name) + ": " + why + "\n");
    return text.empty() ? kExitSyntax : kExitNoRead;
  }
  int version = PathListVersion(text);
  if (version >= 3) return kExitDone;
  run.console.Say(ShownName(name) +
                  (version == 2 ? " is a version 2 list" : " is a list of the design's format") +
                  ": take a new snapshot first\n");
  return kExitSyntax;
}

}  // namespace

int RunAccept(Context& run, const Options& options) {
  if (std::string refusal = SetServerTag(run, options.server); !refusal.empty()) {
    return Refuse(run.console, "Server name " + refusal);
  }
  const std::string& base = options.accept_name;
  if (std::string refusal = Refusal(run.host, base.c_str(), base.size()); !refusal.empty()) {
    return Refuse(run.console, "List name " + refusal);
  }
  const bool windows = run.host.FileNameRules().windows_paths;
  AcceptRules rules;
  rules.windows = windows;
  if (std::string refusal = TakePatterns(options, windows, rules); !refusal.empty()) {
    return Refuse(run.console, refusal);
  }
  const std::string name = base + ".QLN";
  const std::vector<RunFile> outputs = {{"the list of --accept", name, "--accept"}};
  OutputFiles files(run.host);
  if (int status = HoldFolder(run, files, outputs); status != kExitDone) return status;
  if (int status = CheckOutputsOf(run, outputs, {{"the configuration", "QUILLAN.INI"}});
      status != kExitDone) {
    return status;
  }
  ConfigReading config;
  if (int status = ReadConfigurationOf(run, config); status != kExitDone) return status;
  if (!IsConfiguredList(run, name, windows)) {
    run.console.Say(ShownName(name) + " is not a list of [PRODUCTS]\n");
    return kExitSyntax;
  }
  // The one run that may replace a list it reads: this one, that list.
  if (int status = CheckOutputsOf(run, outputs, OtherInputs(run, name, windows));
      status != kExitDone) {
    return status;
  }
  std::string text;
  if (int status = ReadBaseline(run, name, text); status != kExitDone) return status;
  TakeExclusions(run, options);
  ListsReading lists(run.host, run.store, run.workers.get());
  lists.Start();
  SurveyPlan plan;
  plan.lists = &lists;
  plan.full = SurveysInFull(run, lists);
  plan.name_unreached_lines = true;
  // What the list is to take: every detail, and the digests of files added
  // where its entries hold digests.
  plan.details.details = true;
  plan.details.all_digests = text.find(" sha256=") != std::string::npos;
  plan.details.resources = plan.full;
  PackageSource packages;
  if (int status = TakePackages(run, options, packages, plan.details); status != kExitDone) {
    return status;
  }
  SurveyPhase(run, config, std::move(plan));
  if (!lists.ReadError().empty()) {
    run.console.Say(lists.ReadError());
    return kExitNoRead;
  }
  SortFound(run.store, run.workers.get());
  Audit audit = Judge(run.store, run.workers.get(), options.packages);
  LineNames names{&run.host, run.host.CurrentFolder(), windows};
  rules.absolute_line = AbsoluteLine;
  rules.context = &names;
  AcceptedList accepted = AcceptInto(audit, text, rules);
  std::string why;
  AtomicFile* list =
      files.Create(name, OutputFiles::Kind::kReport, AtomicFile::Existing::kReplace, why);
  if (list == nullptr) {
    run.console.Say(why);
    return kExitNoReport;
  }
  std::fwrite(accepted.text.data(), 1, accepted.text.size(), list->Stream());
  if (AtomicFile* failed = files.CommitAll()) {
    run.console.Say("Could not write " + ShownName(failed->Target()) + "\n");
    return kExitNoReport;
  }
  std::fwrite(accepted.changes.data(), 1, accepted.changes.size(), run.console.Out());
  return Finish(run.console, kExitDone);
}
