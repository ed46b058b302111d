// The steps every kind of run takes, in the order it takes them: the names
// the command line gives, the configuration, the exclusions, the survey, the
// outputs' checks and the folder's lock, and the end of a run whose files are
// written. Each step is handed the run's context and says, as its status,
// whether the run goes on (kExitDone) or ends, its message written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "context.h"
#include "inputs/config.h"
#include "inputs/lists_reading.h"
#include "inputs/package_db.h"
#include "options.h"
#include "outputs/json_results.h"
#include "outputs/output_files.h"
#include "survey/survey.h"

// A message for standard error followed by the usage line: the command line
// cannot be used.
int Refuse(Console& console, const std::string& message);

// Why a name from the command line cannot name a file in the current
// folder, or nothing when it can: it must not reach another folder nor
// carry control characters, nor be a device's name where the host has those.
std::string Refusal(Host& host, const char* name, std::size_t length);

// The server name becomes a file name in the current folder and stands in
// every page footer.
std::string SetServerTag(Context& run, const char* argument);

// How many entries the page of --html lists whole, when the environment
// sets QUILLAN_PAGE_ENTRIES (tests do, to cut a small page); a refusal
// when it is not a whole number.
std::string SetHtmlPageEntries(Context& run);

// The end of a run whose files are written: a console that lost text
// changes the status.
int Finish(Console& console, int status);

// The configuration; kExitDone, or the status the run ends with (after
// its messages): none there, or not read to its end.
int ReadConfigurationOf(Context& run, ConfigReading& config);

// The patterns of --exclude join those of [EXCLUDE] (one that cannot be a
// pattern is named as the configuration's problems are, and the run goes
// on), and the lines' folders are named absolutely for the absolute ones.
void TakeExclusions(Context& run, const Options& options);

// The survey of the configured directories, the audit's and the snapshot's
// alike, and the line end the console gets after it. `plan` says what the
// run's kind asks beyond the configuration.
SurveyResult SurveyPhase(Context& run, ConfigReading& config, SurveyPlan plan);

// An audit surveys in full when every path list it loads is of version 3;
// a list of version 2 keeps the survey the lists were taken with, and is
// named so that its user takes a new one.
bool SurveysInFull(Context& run, const ListsReading& lists);

// The absolute name of a file of the run.
std::string InThisFolder(Host& host, const std::string& name);

// The names of `files`.
std::vector<std::string> NamesOf(const std::vector<RunFile>& files);

// The reference lists QUILLAN.INI names, as inputs of the run.
std::vector<RunFile> ListInputs(const Context& run);

// The outputs checked against `inputs` (OutputCheck); kExitDone, or the
// status the run ends with, after the message.
int CheckOutputsOf(Context& run, const std::vector<RunFile>& outputs,
                   const std::vector<RunFile>& inputs);

// The run's folder, held by this run alone while its outputs are made;
// kExitDone, or the status the run ends with, after the message. A folder
// where no lock file can be made is one where no output can be made
// either: the run goes on unlocked and fails where the design's failed.
int HoldFolder(Context& run, OutputFiles& files, const std::vector<RunFile>& outputs);

// The package database of --packages, and the ROOT it belongs to (an
// absolute name), for the survey to ask.
struct PackageSource {
  PackageDatabase database;
  std::string root;
};

// With --packages, reads ROOT's package database into `packages` and has
// `details` ask it; kExitDone, or the status the run ends with (7: it
// cannot be read at all), after the message. What it skipped is said.
int TakePackages(Context& run, const Options& options, PackageSource& packages,
                 SurveyDetails& details);

// What the first line of the results says of the run.
RunHeader HeaderOf(Context& run, const Options& options);
