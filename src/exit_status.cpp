#include "exit_status.h"

#include <cstdio>
#include <cstdlib>

void OutOfMemory(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "Out of memory: %s\n", what);
  std::exit(kExitNoMemory);
}
