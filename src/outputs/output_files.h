// The files a run writes: their names, the checks that no output destroys
// another file of the run or a file that is no regular file, the lock that
// keeps two runs out of one folder, and the one way the outputs are put in
// place: every file written out and finished first, then all renamed at
// once with the interruptions held off (ccache's AtomicFile, for a set).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basics/dates.h"
#include "host/atomic_file.h"
#include "host/host.h"
#include "records/settings.h"

// The report's file name: the server tag and ".RPT".
std::string ReportName(const Settings& settings);

// A file of the run, as the messages name it.
struct RunFile {
  std::string what;              // "the report", "the configuration", "a reference list", ...
  std::string name;              // as the run names it
  const char* option = nullptr;  // the option that names it, for an output an option names
};

// What the outputs of a run are to the files it reads and to each other.
struct OutputCheck {
  enum class Problem { kNone, kClash, kNotAFile } problem = Problem::kNone;
  std::string message;  // for standard error
};

// Checks `outputs` (in the order the run names them) against `inputs` and
// against each other by what the names lead to, not by how they are
// spelt: the device and inode of what exists (an input's links followed,
// an output's last component not: an output that is a link is replaced,
// never written through), the folder's identity and the name for what does
// not. A clash is an output that would replace an input or another output;
// an output that exists and is no regular file or link (a folder, a FIFO,
// a device) is not a file to replace. The lock of the run's folder and the
// record of its commit count among the inputs.
OutputCheck CheckOutputs(Host& host, const std::vector<RunFile>& outputs,
                         const std::vector<RunFile>& inputs);

// The same for `outputs[i]` alone: against `inputs` and the outputs before
// it, whatever the others are.
OutputCheck CheckOutput(Host& host, const std::vector<RunFile>& outputs, std::size_t i,
                        const std::vector<RunFile>& inputs);

// `name` with each {date} in it replaced by the date of `started` as
// YYYY-MM-DD and each {time} by its time as hhmmss (a run's start, local
// time), and nothing else changed: an output named for the day or the run.
std::string WithRunTime(const std::string& name, const LocalTime& started);

// The output files of one run, committed together. Made once the run holds
// its folder (Begin): a run killed while it put its outputs in place is
// named then, and the temporary files such a run left are removed.
class OutputFiles {
 public:
  explicit OutputFiles(Host& host) : host_(host) {}

  // Takes the lock of the run's folder (the current one) for the run's
  // outputs `targets`: false when another run holds it (`held`) or it
  // cannot be taken (`why`). Then, once the run holds it, what an earlier
  // run left is dealt with: `said` gets a line when its outputs were put in
  // place in part, and the temporary files it left of `targets` go.
  bool Begin(const std::vector<std::string>& targets, bool& held, std::string& why,
             std::string& said);

  // How an output is created: the report (and a snapshot's list) as the
  // design created it, or another output of the run.
  enum class Kind { kReport, kResult };
  // Creates the temporary file of the output `name` (with `mode` where the
  // host has modes and it is not negative, its lines ending as `line_ends`
  // says); null with the reason for standard error in `why`.
  AtomicFile* Create(const std::string& name, Kind kind, AtomicFile::Existing existing,
                     std::string& why, int mode = -1, LineEnds line_ends = LineEnds::kHost);

  // Removes the temporary files created so far and forgets them: none of
  // them will be put in place. The lock stays held.
  void AbandonAll();

  // Finishes every file and, only if all are finished, puts them in place
  // in the order they were created: null when all are in place, else the
  // first that failed (the files not put in place are removed). No
  // interruption that can be caught comes between the renames; a record of
  // them, removed after the last, lets the next run name a set that a kill
  // tore.
  AtomicFile* CommitAll();

 private:
  Host& host_;
  std::unique_ptr<RunLock> lock_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
};
