// The console echo: one line on standard output for every found file that
// deviates from what is expected of it.
#pragma once

#include <cstdio>
#include <string>

#include "judge.h"

// The echo as a sink that takes the found files one by one, so that a
// renderer walking the files for another output can echo in the same walk
// (every walk of a large sorted list waits for memory at every record).
class Echo {
 public:
  Echo(const Audit& audit, FILE* out) : audit_(audit), out_(out) {}
  // The echo line of one found file, if it deviates.
  void File(const FoundFile& f, const Verdict& verdict);
  // The lines after the found files: the missing entries.
  void Finish();

 private:
  const Audit& audit_;
  FILE* out_;
  std::string scratch_;
};

// Writes the echo lines of `audit` into `out`, in report order.
void WriteEchoTo(const Audit& audit, FILE* out);
