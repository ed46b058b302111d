// How a run ends: its exit statuses, decided by the driver alone, and the
// one exit no module can recover from.
#pragma once

enum ExitStatus {
  kExitDone = 0,       // the run completed (also with nothing to report)
  kExitSyntax = 1,     // no server name, a name that is refused, an unusable option
  kExitNoIni = 2,      // the configuration file cannot be opened
  kExitNoReport = 3,   // the report (or a snapshot) cannot be created or written
  kExitNoMemory = 4,   // an allocation failed, or a resource the survey needs ran out
  kExitNoConsole = 5,  // the files are written, standard output could not be
  kExitNotOk = 6,      // --strict: a file found is not ok
};

// Ends the run after an allocation failed: one line on standard error naming
// what was being allocated, an unfinished report removed, exit status 4.
[[noreturn]] void OutOfMemory(const char* what);

// The same when even one job of the survey cannot get the `resource` it
// needs (open files, system resources), with every other job ended.
[[noreturn]] void OutOfResources(const char* resource);
