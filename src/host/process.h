// What the process sets up before the run: its standard streams and its
// signals, and the temporary files to remove should the run be interrupted.
//
// The host-independent half is process.cpp (the slots of the armed files,
// the ends of a run short of memory); each host's own half is
// process_posix.cpp or process_win32.cpp. The rest of the program sees only
// these calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Prepares the process for a run; the driver calls it first thing.
// - A failed allocation ends the run (EndOutOfMemory), once the giver of
//   memory (AskForMemory) has nothing more to give back; so does an
//   allocation the library refuses outright (larger than it can ever make:
//   std::bad_alloc or std::length_error that nothing catches), without
//   unwinding any stack.
// - Standard streams that are closed are opened on the null device, so no
//   file the run opens can take their place.
// - A write to a closed pipe or beyond a file-size limit fails as an ordinary
//   write instead of ending the process.
// - An interruption (Ctrl-C, a hang-up, a request to terminate or to quit)
//   removes every file armed by RemoveOnInterrupt and then ends the process by
//   that same signal. An interruption the process was started to ignore stays
//   ignored.
// Calling it again changes nothing.
void SetUpProcess();

// Holds interruptions off for its lifetime (they arrive when it ends), so that
// creating a temporary file and arming it with RemoveOnInterrupt is one step.
class HoldInterrupts {
 public:
  HoldInterrupts();
  ~HoldInterrupts();
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

 private:
  unsigned char saved_[256];  // the signal mask in force before
};

// How many files can be armed at once (the run's report and its other
// outputs, with room to spare).
constexpr int kArmedFiles = 16;

// From now on an interruption removes the file `path` (as the host takes
// it), until KeepOnInterrupt. Call it inside HoldInterrupts. The slot that
// holds the name, or -1 when every slot is taken or the name is longer than
// any the host can create: the caller then removes the file, which nothing
// would remove.
int RemoveOnInterrupt(const char* path);

// The file armed in `slot` is no longer removed on an interruption (it has
// been renamed or removed); -1 is no slot.
void KeepOnInterrupt(int slot);

// Removes every armed file now, for an exit that runs no destructors.
void RemoveNow();

// The exit status of a run that ran out of memory or of a resource.
constexpr int kOutOfMemoryStatus = 4;

// Ends the run after an allocation failed: the console text buffered so far
// goes out, one line on standard error names what was being allocated, the
// armed files are removed, and the process ends with kOutOfMemoryStatus at
// once (other threads may be at work, and memory is short: no destructor
// runs). Every failed allocation of the standard library ends here too
// (SetUpProcess makes OnFailedAllocation the new-handler), whichever thread
// asked. Should several threads end the run at once, the first one does and
// the others wait for the end: one line is written.
[[noreturn]] void EndOutOfMemory(const char* what);

// The same when even one task of the survey cannot get the `resource` it
// needs (open files, system resources) with every other task ended.
[[noreturn]] void EndOutOfResources(const char* resource);

// Removes every armed file, from an interruption's handler: after it no
// slot is armed anew.
void RemoveArmedFiles();

// What can give memory back when an allocation fails: the run's workers,
// by ending some of their threads (their stacks go back to the system).
// `give_back(context)` gives some room back and returns true, or false when
// there is nothing more to give. It is called on the thread whose
// allocation failed, which may hold locks of its own: it must take none
// that code which allocates holds, and must wait for nothing without a
// bound.
struct MemoryGiver {
  bool (*give_back)(void* context) = nullptr;
  void* context = nullptr;
};

// From now on a failed allocation asks `giver` for room before it ends the
// run; false (and nothing changes) when another giver is asked already.
bool AskForMemory(MemoryGiver* giver);
// `giver` is asked no more (before it goes); a giver not asked is left.
void StopAskingForMemory(MemoryGiver* giver);

// Asks the giver of memory for room after an allocation failed: true when
// some came back and the allocation is worth trying again.
bool RoomGivenBack();

// The new-handler of the process: the giver of memory asked for room (the
// allocation is then tried again), else, on a thread inside AbandonWhenShort,
// std::bad_alloc thrown, else EndOutOfMemory("working memory").
void OnFailedAllocation();

// Says, for its lifetime and on this thread, whether a failed allocation
// that the giver of memory cannot help abandons the work under way (the
// new-handler throws std::bad_alloc, for the work's caller to catch and do
// the work again later: OrderedTasks) or ends the run; the setting before
// it comes back when it ends. Only for work that changes nothing but what
// it is handed until it is done.
class AbandonWhenShort {
 public:
  explicit AbandonWhenShort(bool abandon);
  ~AbandonWhenShort();
  AbandonWhenShort(const AbandonWhenShort&) = delete;
  AbandonWhenShort& operator=(const AbandonWhenShort&) = delete;

 private:
  bool before_;
};

// std::malloc, with room asked back after a failure and the allocation tried
// again while some comes back; null when none does.
void* AllocateOrAskForRoom(std::size_t bytes);

// The half of SetUpProcess every host shares: OnFailedAllocation as the
// new-handler, and the end of a run whose allocation the library refused
// outright.
void SetUpMemoryEnds();

// ---- Each host's half ----

// Keeps the name of the file to remove in `slot` (inside HoldInterrupts);
// false when the name is longer than any the host can create.
bool HoldArmedName(int slot, const char* path);
// Removes the file whose name `slot` holds: called from an interruption's
// handler, so it does what the host allows there (POSIX: async-signal-safe).
void RemoveArmedName(int slot);

// The program's arguments as UTF-8 (WTF-8 where the host stores UTF-16),
// taken from the host's own form of them where that says more than `argv`.
std::vector<std::string> ProgramArguments(int argc, char** argv);
