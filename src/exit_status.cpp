#include "exit_status.h"

#include <cstdio>
#include <cstdlib>

#include "process.h"

// The exit runs no destructors: worker threads may still be at work, and
// memory is short. What it must not leave behind it removes itself: the
// console text buffered so far goes out, an unfinished report is removed.
void OutOfMemory(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "Out of memory: %s\n", what);
  std::fflush(stderr);
  RemoveNow();
  std::_Exit(kExitNoMemory);
}
