// The show run: the configuration and every list read, then a survey of the
// asked entries alone, judged against the entries that speak of them.
#include "show.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "basics/paths.h"
#include "basics/text.h"
#include "exit_status.h"
#include "judge/judge.h"
#include "outputs/json_results.h"
#include "outputs/show_report.h"
#include "records/sorting.h"
#include "run_steps.h"
#include "survey/entry.h"
#include "survey/version.h"
#include "survey/whole_read.h"

namespace {

// An asked path: the [DIRECTORIES] line it lies below, and the path below
// it ("." for the line's folder itself).
struct Asked {
  std::string shown;  // as asked
  Dir* line = nullptr;
  std::string below;
  std::string path;  // as the results write it
};

// True if `path` is `folder` or lies below it, and then the path below.
bool Below(const std::string& folder, const std::string& path, std::string& below) {
  if (path == folder) {
    below.assign(1, '.');
    return true;
  }
  std::string start = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (path.compare(0, start.size(), start) != 0 || path.size() == start.size()) return false;
  below = path.substr(start.size());
  return true;
}

// The line that covers `text` (a subtree's any path below it, a plain
// line's only its own entries); false when none does.
bool Resolve(Context& run, const std::string& text, Asked& asked) {
  const bool windows = run.host.FileNameRules().windows_paths;
  const std::string current = run.host.CurrentFolder();
  // Only '/' separates the names of an asked path on a host whose names may
  // hold a backslash.
  std::string wanted = windows ? NormalisedFolder(text) : text;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  for (Dir* dir = run.store.dirs.first; dir != nullptr; dir = dir->next) {
    const std::string line = NormalisedFolder(dir->name);
    const std::string absolute =
        NormalisedFolder(AbsoluteName(PathSpelling{windows}, current, line));
    std::string below;
    if (!Below(line, wanted, below) && !Below(absolute, wanted, below)) continue;
    if (!dir->subtree && below != "." && below.find('/') != std::string::npos) continue;
    asked = {text, dir, below, MatchPath(line, below, ListSeparators::kSlashOnly)};
    return true;
  }
  return false;
}

// Keeps in a list only the records `keep` says: the others are unlinked.
template <typename Record, typename Keep>
void KeepOnly(RecordList<Record>& list, Keep keep) {
  Record* last = nullptr;
  Record* first = nullptr;
  for (Record* r = list.first; r != nullptr; r = r->next) {
    if (!keep(*r)) continue;
    if (last == nullptr) {
      first = r;
    } else {
      last->next = r;
    }
    last = r;
  }
  if (last != nullptr) last->next = nullptr;
  list.first = first;
  list.last = last;
}

// The name an asked entry has (its last part).
std::string NameOf(const Asked& asked) {
  std::size_t slash = asked.below.rfind('/');
  return slash == std::string::npos ? asked.below : asked.below.substr(slash + 1);
}

// Only the entries that speak of an asked path stay to be judged: those of
// its path, and the design's and [OURFILES] entries of its name.
void KeepWhatSpeaksOf(Context& run, const std::vector<Asked>& asked) {
  std::set<std::string> paths, names;
  for (const Asked& a : asked) {
    paths.insert(a.path);
    names.insert(NameOf(a));
  }
  KeepOnly(run.store.references, [&](const ReferenceEntry& r) {
    return r.listed != nullptr ? paths.count(r.listed->path) != 0 : names.count(r.name) != 0;
  });
  KeepOnly(run.store.expected, [&](const ExpectedFile& e) { return names.count(e.name) != 0; });
  SortReferences(run.store, nullptr);
  SortExpected(run.store, nullptr);
}

// The folder records from the line down to the asked entry's folder.
Dir* FolderOf(Context& run, const Asked& asked) {
  Dir* dir = asked.line;
  std::size_t start = 0;
  for (std::size_t slash; (slash = asked.below.find('/', start)) != std::string::npos;
       start = slash + 1) {
    Dir* child = run.store.AppendDir();
    child->parent = dir;
    child->name = asked.below.substr(start, slash - start);
    child->subtree = true;
    dir = child;
  }
  return dir;
}

// The asked entry as the survey finds it now, into the store; nothing when
// it is not there.
void SurveyAsked(Context& run, const Asked& asked, const SurveyDetails& wanted, bool full,
                 char* buffer) {
  Dir* dir = FolderOf(run, asked);
  FolderPlace place{dir->parent, dir->name, {}};
  if (dir->parent == nullptr) place.name += '\\';
  std::unique_ptr<Folder> folder = run.host.OpenFolder(place, nullptr, nullptr);
  if (folder == nullptr) return;
  if (asked.below == ".") {
    SurveyedEntry itself = SurveyFolderItself(*folder, wanted);
    if (full && itself.result == SurveyedEntry::kRead) {
      AddFile(run.store, run.console, dir, ".", itself);
    }
    return;
  }
  const std::string name = NameOf(asked);
  const std::string package_folder =
      PackageFolder(wanted, *dir, run.host.CurrentFolder(), run.host.FileNameRules().windows_paths);
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    if (folder->Entry(i).name != name) continue;
    SurveyedEntry surveyed = full
                                 ? SurveyWholeEntry(*folder, i, buffer, dir, wanted, package_folder)
                                 : SurveyEntry(*folder, i, buffer, dir, wanted, package_folder);
    if (surveyed.result == SurveyedEntry::kRead) {
      AddFile(run.store, run.console, dir, std::string(name), surveyed);
    }
    return;
  }
}

}  // namespace

int RunShow(Context& run, const Options& options) {
  if (std::string refusal = SetServerTag(run, options.server); !refusal.empty()) {
    return Refuse(run.console, "Server name " + refusal);
  }
  const bool to_file = !options.json_file.empty() && options.json_file != kStandardOutput;
  const std::vector<RunFile> outputs =
      to_file ? std::vector<RunFile>{{"the file of --json", options.json_file, "--json"}}
              : std::vector<RunFile>{};
  OutputFiles files(run.host);
  if (to_file) {
    if (int status = HoldFolder(run, files, outputs); status != kExitDone) return status;
  }
  RunHeader header = HeaderOf(run, options);
  ConfigReading config;
  if (int status = ReadConfigurationOf(run, config); status != kExitDone) return status;
  std::vector<RunFile> inputs = ListInputs(run);
  inputs.insert(inputs.begin(), {"the configuration", "QUILLAN.INI"});
  if (int status = CheckOutputsOf(run, outputs, inputs); status != kExitDone) return status;
  std::vector<Asked> asked;
  for (const std::string& text : options.rest) {
    Asked one;
    if (!Resolve(run, text, one)) {
      run.console.Say("No [DIRECTORIES] line covers " + ShownName(text) + "\n");
      return kExitSyntax;
    }
    asked.push_back(std::move(one));
  }
  ListsReading lists(run.host, run.store, nullptr);
  lists.Start();
  const bool full = SurveysInFull(run, lists);
  if (!lists.Wait()) lists.ReadRest();
  run.console.Say(lists.Said());
  if (!lists.ReadError().empty()) {
    run.console.Say(lists.ReadError());
    return kExitNoRead;
  }
  KeepWhatSpeaksOf(run, asked);
  SurveyDetails wanted;
  wanted.details = true;
  wanted.digest_paths = &lists.DigestPaths();
  wanted.resources = full;
  PackageSource packages;
  if (int status = TakePackages(run, options, packages, wanted); status != kExitDone) {
    return status;
  }
  ContentBuffer buffer = NewContentBuffer();
  for (const Asked& a : asked) SurveyAsked(run, a, wanted, full, buffer.get());
  run.store.SortDetails();
  SortFound(run.store, nullptr);
  Audit audit = Judge(run.store, nullptr, options.packages);
  std::vector<std::string> paths;
  for (const Asked& a : asked) paths.push_back(a.path);
  WriteShowTo(audit, paths, run.store.list_names, run.settings.date_format, run.console.Out());
  int status = Finish(run.console, kExitDone);
  if (status == kExitDone && options.strict && audit.counts.NotOk() > 0) status = kExitNotOk;
  if (options.json_file == kStandardOutput) {
    WriteJsonTo(audit, header, status, run.console.Results(), nullptr);
  } else if (to_file) {
    std::string why;
    AtomicFile* json = files.Create(options.json_file, OutputFiles::Kind::kResult,
                                    AtomicFile::Existing::kReplace, why);
    if (json == nullptr) {
      run.console.Say(why);
      return kExitNoReport;
    }
    WriteJsonTo(audit, header, status, json->Stream(), nullptr);
    if (AtomicFile* failed = files.CommitAll()) {
      run.console.Say("Could not write " + ShownName(failed->Target()) + "\n");
      return kExitNoReport;
    }
  }
  return options.json_file == kStandardOutput ? Finish(run.console, status) : status;
}
