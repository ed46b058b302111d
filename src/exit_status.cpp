#include "exit_status.h"

#include <cstdio>
#include <cstdlib>

#include "host/process.h"

// The exit runs no destructors: worker threads may still be at work, and
// memory is short. What it must not leave behind it removes itself: the
// console text buffered so far goes out, an unfinished report is removed.
namespace {

[[noreturn]] void EndShort(const char* line, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, line, what);
  std::fflush(stderr);
  RemoveNow();
  std::_Exit(kExitNoMemory);
}

}  // namespace

void OutOfMemory(const char* what) { EndShort("Out of memory: %s\n", what); }

void OutOfResources(const char* resource) {
  EndShort("Out of %s: the survey cannot go on\n", resource);
}
