// What the process sets up before the run: its standard streams and its
// signals, and the one file to remove should the run be interrupted.
//
// One implementation per host (process_posix.cpp); the rest of the program
// sees only these calls.
#pragma once

#include <string>
#include <vector>

// Prepares the process for a run; the driver calls it first thing.
// - Standard streams that are closed are opened on the null device, so no
//   file the run opens can take their place.
// - A write to a closed pipe or beyond a file-size limit fails as an ordinary
//   write instead of ending the process.
// - An interruption (Ctrl-C, a hang-up, a request to terminate or to quit)
//   removes the file named by RemoveOnInterrupt and then ends the process by
//   that same signal. An interruption the process was started to ignore stays
//   ignored.
// Calling it again changes nothing.
void SetUpProcess();

// Holds interruptions off for its lifetime (they arrive when it ends), so that
// creating a temporary file and naming it to RemoveOnInterrupt is one step.
class HoldInterrupts {
 public:
  HoldInterrupts();
  ~HoldInterrupts();
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

 private:
  unsigned char saved_[256];  // the signal mask in force before
};

// From now on an interruption removes the file `path` (shorter than 256
// bytes; a longer name is not taken). One name at a time.
void RemoveOnInterrupt(const char* path);

// The file named last is no longer removed on an interruption (it has been
// renamed or removed).
void KeepOnInterrupt();

// Removes the file named by RemoveOnInterrupt now, for an exit that runs no
// destructors.
void RemoveNow();

// The program's arguments as UTF-8 (WTF-8 where the host stores UTF-16),
// taken from the host's own form of them where that says more than `argv`.
std::vector<std::string> ProgramArguments(int argc, char** argv);
