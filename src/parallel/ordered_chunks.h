// A range of items cut into chunks, each chunk worked on as a task on the
// run's workers, and the chunks written out in order on this thread: the
// judge, the report and the JSON lines, path-list snapshots and the store's
// sorts walk their records so. What is written out is the same for every
// job count; without workers (or on a worker) this thread does each chunk
// as it comes to it.
//
// Bounded: at most 2 chunks a worker (and at most kMostChunksAhead) are
// under way at once, and no more are queued while the chunks under way
// weigh kMostWeightAhead or more (a chunk is always queued when none is),
// so the texts in memory stay a few MB whatever the items hold.
//
// Short of memory: a chunk's work that a failed allocation abandons
// (OrderedTasks) is done again on an empty chunk; before that the chunks
// kept for later and those done ahead let their texts go (those done ahead
// are done again when their turn comes), and from then on one chunk is
// queued at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"

constexpr std::size_t kMostChunksAhead = 8;
constexpr std::size_t kMostWeightAhead = 8 * 4096;
// The items of a chunk where nothing else bounds it.
constexpr std::size_t kChunkItems = 2048;
static_assert(kChunkItems <= kMostWeightAhead, "a chunk weighed by its items can be ahead");

// Where a chunk ends: items [first, end), and what it weighs (its lines,
// say).
struct ChunkCut {
  std::size_t end = 0;
  std::size_t weight = 0;
};

// Works through items [0, count) chunk by chunk. `cut(first)` says where
// the chunk from `first` on ends (at least one item further), on this
// thread; `work(chunk, first, end)` works on it into `chunk`, on any thread,
// and must not wait for anything; `write(chunk, first, end)` writes it out,
// here and in order. A Chunk is default-constructible and has Clear(),
// which makes it ready for another range: chunks are used again, so that
// their texts keep their memory. With `restartable`, the work changes
// nothing but its chunk (and what it alone writes, the same each time)
// until it is done, and may be abandoned when memory is short (above).
template <typename Chunk, typename Cut, typename Work, typename Write>
void ForChunksInOrder(Workers* workers, std::size_t count, Cut cut, Work work, Write write,
                      bool restartable = true) {
  struct Place {
    std::size_t first = 0, end = 0, weight = 0;
    std::optional<Chunk> chunk{std::in_place};  // made anew to let its text go
    bool begun = false;                         // its work has begun once: a new one starts empty
    bool dropped = false;                       // done ahead, and its text let go
  };
  // The chunks outlive the tasks, which wait for every task under way when
  // they go, whatever ends this function.
  std::deque<std::pair<OrderedTasks::Handle, std::unique_ptr<Place>>> queued;
  std::vector<std::unique_ptr<Place>> spare;
  std::size_t most_ahead = 1;
  if (SharesWork(workers)) {
    most_ahead =
        std::min<std::size_t>(kMostChunksAhead, 2 * static_cast<std::size_t>(workers->threads()));
  }
  // Called on this thread while it takes the first chunk queued, whose
  // work was abandoned: the others done let their texts go.
  auto give_back = [&queued, &spare, &most_ahead] {
    most_ahead = 1;
    spare.clear();
    for (std::size_t i = 1; i < queued.size(); ++i) {
      Place& place = *queued[i].second;
      if (place.dropped || !OrderedTasks::IsDone(queued[i].first)) continue;
      place.chunk.emplace();
      place.dropped = true;
    }
  };
  auto run = [&work](Place& place) {
    if (place.begun) place.chunk.emplace();
    place.begun = true;
    work(*place.chunk, place.first, place.end);
    return OpenFailure::kNone;
  };
  OrderedTasks tasks(workers, {}, restartable ? std::function<void()>(give_back) : nullptr);
  std::size_t next = 0, weight_ahead = 0;
  while (next < count || !queued.empty()) {
    while (next < count && queued.size() < most_ahead &&
           (queued.empty() || weight_ahead < kMostWeightAhead)) {
      std::unique_ptr<Place> place;
      if (spare.empty()) {
        place = std::make_unique<Place>();
      } else {
        place = std::move(spare.back());
        spare.pop_back();
        place->chunk->Clear();
        place->begun = false;
        place->dropped = false;
      }
      ChunkCut at = cut(next);
      place->first = next;
      place->end = at.end;
      place->weight = at.weight;
      next = at.end;
      weight_ahead += at.weight;
      Place* of = place.get();
      OrderedTasks::Handle task = tasks.Queue([&run, of](long&) { return run(*of); });
      queued.emplace_back(std::move(task), std::move(place));
    }
    tasks.Take(queued.front().first);
    Place& done = *queued.front().second;
    if (done.dropped) tasks.Run([&run, &done](long&) { return run(done); });
    write(*done.chunk, done.first, done.end);
    weight_ahead -= done.weight;
    spare.push_back(std::move(queued.front().second));
    queued.pop_front();
  }
}

// ForChunksInOrder with chunks of `items` items each, weighed by their items.
template <typename Chunk, typename Work, typename Write>
void ForChunksOf(Workers* workers, std::size_t count, std::size_t items, Work work, Write write) {
  ForChunksInOrder<Chunk>(
      workers, count,
      [count, items](std::size_t first) {
        std::size_t end = std::min(count, first + items);
        return ChunkCut{end, end - first};
      },
      work, write);
}

// Runs `work(first, end)` for items [0, count) in ranges of `range` items on
// the workers (here, without them) and returns once every range is done.
// The ranges run in any order and at once: `work` must not wait for
// anything, and ranges must touch nothing in common.
template <typename Work>
void InRanges(Workers* workers, std::size_t count, std::size_t range, Work work) {
  struct Nothing {
    void Clear() {}
  };
  ForChunksInOrder<Nothing>(
      workers, count,
      [count, range](std::size_t first) {
        return ChunkCut{std::min(count, first + range), 1};
      },
      [&work](Nothing&, std::size_t first, std::size_t end) { work(first, end); },
      [](Nothing&, std::size_t, std::size_t) {}, false);
}
