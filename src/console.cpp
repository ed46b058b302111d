// The console of a run.
#include "console.h"

#include <cstdio>

namespace {
bool quiet_run = false;
}  // namespace

void SetQuiet(bool quiet) { quiet_run = quiet; }

bool Quiet() { return quiet_run; }

void ProgressDot() {
  if (!quiet_run) std::fputc('.', stderr);
}
