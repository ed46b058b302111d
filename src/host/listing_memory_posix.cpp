#include <sys/mman.h>

#include <atomic>
#include <cstdint>

#include "host/listing_memory.h"

namespace listing_memory {
namespace {

// A chunk's size, and the alignment of every chunk: the chunk of any room
// is found from its address.
constexpr std::size_t kChunk = std::size_t{1} << 18;
constexpr std::size_t kAlign = alignof(std::max_align_t);
// Room larger than this is mapped on its own, aligned alike, its header
// within its first chunk's span.
constexpr std::size_t kLargest = kChunk / 4;

// At the start of every chunk.
struct alignas(kAlign) Header {
  // The rooms taken from it and not given back, and one more while it is a
  // thread's chunk to take from.
  std::atomic<long> users{1};
  std::size_t mapped = 0;  // bytes
};
static_assert(sizeof(Header) % kAlign == 0 && sizeof(Header) + kLargest <= kChunk);

std::atomic<long> chunks_mapped{0};

std::size_t RoundUp(std::size_t bytes, std::size_t to) {
  if (bytes > static_cast<std::size_t>(-1) - to) throw std::bad_alloc();
  return (bytes + to - 1) / to * to;
}

// Maps at least `bytes` aligned to kChunk: a mapping larger by one chunk,
// whose ends beyond the aligned span are given back at once.
Header* Map(std::size_t bytes) {
  std::size_t size = RoundUp(bytes, kChunk);
  if (size > static_cast<std::size_t>(-1) - kChunk) throw std::bad_alloc();
  std::size_t span = size + kChunk;
  void* at = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(at);
  std::uintptr_t aligned = (start + kChunk - 1) & ~(std::uintptr_t{kChunk} - 1);
  if (aligned > start) munmap(at, aligned - start);
  std::uintptr_t end = aligned + size;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  auto* header = new (reinterpret_cast<void*>(aligned)) Header;
  header->mapped = size;
  chunks_mapped.fetch_add(1, std::memory_order_relaxed);
  return header;
}

void Release(Header* header) noexcept {
  if (header->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::size_t size = header->mapped;
  header->~Header();
  munmap(header, size);
  chunks_mapped.fetch_sub(1, std::memory_order_relaxed);
}

// The chunk this thread takes room from, and how much of it is taken.
struct Current {
  Header* chunk = nullptr;
  std::size_t used = 0;
  ~Current() {
    if (chunk != nullptr) Release(chunk);
  }
};
thread_local Current current;

}  // namespace

void* Take(std::size_t bytes) {
  bytes = RoundUp(bytes == 0 ? 1 : bytes, kAlign);
  if (bytes > kLargest) {
    Header* own = Map(sizeof(Header) + bytes);  // its one user: this room
    return reinterpret_cast<char*>(own) + sizeof(Header);
  }
  if (current.chunk == nullptr || current.used + bytes > kChunk) {
    Header* fresh = Map(kChunk);
    if (current.chunk != nullptr) Release(current.chunk);
    current.chunk = fresh;
    current.used = sizeof(Header);
  }
  void* room = reinterpret_cast<char*>(current.chunk) + current.used;
  current.used += bytes;
  current.chunk->users.fetch_add(1, std::memory_order_relaxed);
  return room;
}

void Give(void* room) noexcept {
  if (room == nullptr) return;
  auto at = reinterpret_cast<std::uintptr_t>(room);
  Release(reinterpret_cast<Header*>(at & ~(std::uintptr_t{kChunk} - 1)));
}

long ChunksMapped() { return chunks_mapped.load(std::memory_order_relaxed); }

}  // namespace listing_memory
