// The run driver.
#pragma once

#include <functional>

class Host;

// Runs one audit with the command line `argv` on the real host and returns
// the exit status. The process is set up first (process.h).
int RunQuillan(int argc, char** argv);

// The same on `host`, the process set up already (tests). `may_start`, when
// given, is asked before each worker thread is started, and a false answer
// is taken as the system's refusal (Workers).
int RunQuillanOn(Host& host, int argc, char** argv, std::function<bool()> may_start = {});

// The build date as the banner shows it, such as "Sep 20 1994".
const char* BuildDate();
