// Room for the folder listings the POSIX host reads: chunks mapped from the
// system for listings alone, each given back to the system whole once the
// last listing in it is freed.
//
// A listing is read on one worker, kept, and freed on another once the
// folder is surveyed. In the allocator's heaps that room would stay with the
// reading thread's heap, where the records the main thread makes cannot use
// it (22 MB more at the peak of a million files); and with one heap for
// every thread instead, every worker waits for that heap's lock. Here no
// heap is touched: a thread takes room from a chunk of its own, and a chunk
// counts the listings in it with one atomic counter.
#pragma once

#include <cstddef>
#include <new>

namespace listing_memory {

// Room for `bytes`, aligned for any object; throws std::bad_alloc.
void* Take(std::size_t bytes);
// Gives back room Take returned, from any thread; null is ignored.
void Give(void* room) noexcept;
// The chunks mapped now, whole or in part in use (tests).
long ChunksMapped();

// For std::allocate_shared: a listing's record and its counts in that room.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { Give(p); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace listing_memory
