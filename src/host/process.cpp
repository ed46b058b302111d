// Process set-up, the half every host shares: the slots of the files an
// interruption removes, and the ends of a run that ran short.
#include "host/process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// The slots of the armed files (the signal slots): a slot is free, being
// filled, or armed. Its name, kept by the host's half, is written only
// while it is being filled, and read by an interruption only while it is
// armed.
enum SlotState : int { kFree, kFilling, kArmed };
std::atomic<int> slot_states[kArmedFiles];
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
// Set by an interruption before it looks at the slots: a slot filled after
// that is never armed, so no name is read while it is rewritten.
std::atomic<bool> interrupted{false};

// The process's own state, as the new-handler and the end of a run see it
// from any thread: the giver of memory asked before a failed allocation
// ends the run, and whether a thread is ending it already.
std::atomic<MemoryGiver*> memory_giver{nullptr};
std::atomic<bool> ending{false};
// Whether this thread's work is abandoned when memory is short
// (AbandonWhenShort): a plain flag, set up with the thread at no cost and
// never destroyed.
thread_local bool abandon_when_short = false;
// The end of an uncaught exception before SetUpMemoryEnds, for the others.
std::atomic<std::terminate_handler> earlier_terminate{nullptr};

// The first thread to end the run writes its line and ends it; any other
// waits here for that end, so that one line is written.
[[noreturn]] void EndShort(const char* line, const char* what) {
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::fflush(stdout);
  std::fprintf(stderr, line, what);
  std::fflush(stderr);
  RemoveNow();
  std::_Exit(kOutOfMemoryStatus);
}

}  // namespace

int RemoveOnInterrupt(const char* path) {
  for (int i = 0; i < kArmedFiles; ++i) {
    int expected = kFree;
    if (!slot_states[i].compare_exchange_strong(expected, kFilling)) continue;
    if (interrupted.load()) return -1;  // the process is ending; the slot stays out of use
    if (!HoldArmedName(i, path)) {
      slot_states[i].store(kFree);
      return -1;
    }
    slot_states[i].store(kArmed);
    return i;
  }
  return -1;
}

void KeepOnInterrupt(int slot) {
  if (slot >= 0 && slot < kArmedFiles) slot_states[slot].store(kFree);
}

void RemoveArmedFiles() {
  interrupted.store(true);
  for (int i = 0; i < kArmedFiles; ++i) {
    if (slot_states[i].load() == kArmed) RemoveArmedName(i);
  }
}

// A slot emptied here stays taken until its owner lets it go.
void RemoveNow() {
  for (int i = 0; i < kArmedFiles; ++i) {
    int expected = kArmed;
    if (slot_states[i].compare_exchange_strong(expected, kFilling)) RemoveArmedName(i);
  }
}

void EndOutOfMemory(const char* what) { EndShort("Out of memory: %s\n", what); }

void EndOutOfResources(const char* resource) {
  EndShort("Out of %s: the survey cannot go on\n", resource);
}

bool AskForMemory(MemoryGiver* giver) {
  MemoryGiver* none = nullptr;
  return memory_giver.compare_exchange_strong(none, giver);
}

void StopAskingForMemory(MemoryGiver* giver) {
  MemoryGiver* asked = giver;
  memory_giver.compare_exchange_strong(asked, nullptr);
}

bool RoomGivenBack() {
  MemoryGiver* giver = memory_giver.load();
  return giver != nullptr && giver->give_back(giver->context);
}

void OnFailedAllocation() {
  if (RoomGivenBack()) return;
  if (abandon_when_short) throw std::bad_alloc();
  EndOutOfMemory("working memory");
}

AbandonWhenShort::AbandonWhenShort(bool abandon) : before_(abandon_when_short) {
  abandon_when_short = abandon;
}

AbandonWhenShort::~AbandonWhenShort() { abandon_when_short = before_; }

void* AllocateOrAskForRoom(std::size_t bytes) {
  for (;;) {
    void* room = std::malloc(bytes);
    if (room != nullptr || !RoomGivenBack()) return room;
  }
}

namespace {

// The end of an exception that nothing catches: one the library throws for
// an allocation it refuses outright (larger than it can ever make) ends the
// run as a failed allocation does; the search for a handler found none, so
// no stack has been unwound and no destructor has run. Anything else ends
// as it did before (the library's own end tells what was thrown).
[[noreturn]] void OnUncaught() {
  if (std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      EndOutOfMemory("working memory");
    } catch (const std::length_error&) {
      EndOutOfMemory("working memory");
    } catch (...) {
    }
  }
  if (std::terminate_handler earlier = earlier_terminate.load()) earlier();
  std::abort();
}

}  // namespace

void SetUpMemoryEnds() {
  std::set_new_handler(OnFailedAllocation);
  std::terminate_handler earlier = std::set_terminate(OnUncaught);
  if (earlier != OnUncaught) earlier_terminate.store(earlier);
}
