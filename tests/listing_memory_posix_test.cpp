// Listing memory: room taken on one thread and given back on another, the
// chunks given back to the system once nothing in them is in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/listing_memory.h"

namespace {

struct Given {
  void operator()(void* room) const { listing_memory::Give(room); }
};
using Room = std::unique_ptr<void, Given>;

// Rooms of these sizes, taken on a thread of their own that has ended when
// they are returned; each room filled to its end.
std::vector<Room> TakenElsewhere(const std::vector<std::size_t>& sizes) {
  std::vector<Room> rooms;
  std::thread([&] {
    for (std::size_t size : sizes) {
      Room room(listing_memory::Take(size));
      std::memset(room.get(), 0x5a, size);
      rooms.push_back(std::move(room));
    }
  }).join();
  return rooms;
}

TEST(ListingMemoryTest, ChunksGoBackOnceTheirRoomsAreGivenBack) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"many small rooms over several chunks", std::vector<std::size_t>(3000, 700)},
      {"rooms of every size up to a chunk's quarter", {0, 1, 15, 16, 17, 4095, 65535, 65536}},
      {"rooms larger than a chunk", {65537, std::size_t{1} << 18, (std::size_t{1} << 20) + 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long before = listing_memory::ChunksMapped();
    std::vector<Room> rooms = TakenElsewhere(c.sizes);
    EXPECT_GT(listing_memory::ChunksMapped(), before);
    for (const Room& room : rooms) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room.get()) % alignof(std::max_align_t), 0u);
    }
    // Given back in an order of their own: every other one first.
    for (std::size_t i = 0; i < rooms.size(); i += 2) rooms[i].reset();
    rooms.clear();
    EXPECT_EQ(listing_memory::ChunksMapped(), before);
  }
}

TEST(ListingMemoryTest, AThreadsChunkStaysWhileItTakesFromIt) {
  long before = listing_memory::ChunksMapped();
  Room first(listing_memory::Take(100));
  long with_one = listing_memory::ChunksMapped();
  first.reset();
  Room second(listing_memory::Take(100));  // from the same chunk, not a new one
  EXPECT_EQ(listing_memory::ChunksMapped(), with_one);
  EXPECT_LE(with_one, before + 1);
}

TEST(ListingMemoryTest, AnAllocatorForSharedRecords) {
  long before = listing_memory::ChunksMapped();
  std::thread([&] {
    auto shared = std::allocate_shared<std::vector<int>>(
        listing_memory::Allocator<std::vector<int>>(), std::vector<int>{1, 2, 3});
    EXPECT_EQ(shared->size(), 3u);
  }).join();
  EXPECT_EQ(listing_memory::ChunksMapped(), before);
}

}  // namespace
