// A process that holds several atomic files at once and waits to be
// interrupted, for the tests of interruptions on hosts where a test cannot
// fork (Windows under Wine):
//   hold_files TARGET...
// Each target's temporary file is made and written; the last is finished
// (closed, waiting for its commit). "ready" on standard output says all are
// there; the process then waits. Status 90 when a file cannot be made.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "host/atomic_file.h"
#include "host/process.h"

int main(int argc, char** argv) {
  SetUpProcess();
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (int i = 1; i < argc; ++i) {
    files.push_back(std::make_unique<AtomicFile>(RealHost(), argv[i]));
    if (!files.back()->Created()) return 90;
    std::fputs("partial\n", files.back()->Stream());
  }
  if (files.empty() || !files.back()->Finish()) return 90;
  std::puts("ready");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
