// How a run ends: its exit statuses, decided by the driver alone.
#pragma once

#include "host/process.h"

enum ExitStatus {
  kExitDone = 0,      // the run completed (also with nothing to report)
  kExitSyntax = 1,    // no server name, a name that is refused, an unusable option
  kExitNoIni = 2,     // the configuration file cannot be opened
  kExitNoReport = 3,  // an output cannot be created or written
  // An allocation failed, or a resource the survey needs ran out.
  kExitNoMemory = kOutOfMemoryStatus,
  kExitNoConsole = 5,  // the files are written, standard output could not be
  kExitNotOk = 6,      // --strict: a file found is not ok
  kExitNoRead = 7,     // QUILLAN.INI or a list could not be read to its end
  kExitLocked = 8,     // another run holds the run's folder
};
