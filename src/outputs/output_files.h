// The files a run writes: their names, the check that no output names
// another file of the run, and the one way they are put in place: every
// file written out and finished first, then all renamed (ccache's
// AtomicFile, for a set).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/atomic_file.h"
#include "host/host.h"
#include "records/settings.h"

// The report's file name: the server tag and ".RPT".
std::string ReportName(const Settings& settings);

// A file of the run that an output must not name: what it is, for the
// message, and its name.
struct TakenName {
  std::string what;
  std::string name;
};

// Why the output `name` of `option` cannot be used beside the files of
// `taken` (names compared as absolute names of the host's current folder),
// or "" when it can.
std::string OutputClash(Host& host, const char* option, const std::string& name,
                        const std::vector<TakenName>& taken);

// The output files of one run, committed together.
class OutputFiles {
 public:
  explicit OutputFiles(Host& host) : host_(host) {}

  // How an output is created: the report (and a snapshot's list) as the
  // design created it, or a result of --json and --html, for which a folder
  // of the name is refused before anything is written (so that no rename
  // fails after another file of the run is in place).
  enum class Kind { kReport, kResult };
  // Creates the temporary file of the output `name`; null with the reason
  // for standard error in `why`.
  AtomicFile* Create(const std::string& name, Kind kind, AtomicFile::Existing existing,
                     std::string& why);

  // Finishes every file and, only if all are finished, puts them in place
  // in the order they were created: null when all are in place, else the
  // first that failed (the files not put in place are removed).
  AtomicFile* CommitAll();

 private:
  Host& host_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
};
