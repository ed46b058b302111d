// Process set-up, the half every host shares: the slots of the files an
// interruption removes, and the ends of a run that ran short.
#include "host/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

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

[[noreturn]] void EndShort(const char* line, const char* what) {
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

void EndWithoutMemory() { EndOutOfMemory("working memory"); }
