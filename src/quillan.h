// The run driver.
#pragma once

// Runs one audit with the command line `argv` and returns the exit status.
int RunQuillan(int argc, char** argv);

// The build date as the banner shows it, such as "Sep 20 1994".
const char* BuildDate();
