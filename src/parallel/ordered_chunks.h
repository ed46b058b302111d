// Output rendered ahead on the run's workers: the found files are cut into
// chunks, each chunk is rendered into a text of its own on any thread, and
// the chunks are taken in list order on this thread, which writes them out.
// What is written is the same for every job count; without workers (or on
// a worker) this thread renders each chunk as it takes it.
//
// Bounded: at most 2 chunks a worker (and at most kMostChunksAhead) are
// under way at once, and no more are queued while the chunks under way
// weigh kMostWeightAhead or more (a chunk is always queued when none is),
// so the texts in memory stay a few MB whatever the files hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "parallel/ordered_tasks.h"
#include "parallel/workers.h"

constexpr std::size_t kMostChunksAhead = 8;
constexpr std::size_t kMostWeightAhead = 8 * 4096;
// The files of a chunk where nothing else bounds it.
constexpr std::size_t kChunkFiles = 2048;
static_assert(kChunkFiles <= kMostWeightAhead, "a chunk weighed by its files can be ahead");
// The files of a chunk of an output alongside (or alone): a JSON line takes
// some 300 bytes, and the text of every chunk ahead is held at once (at a
// million files, 8 chunks of 2048 files held 5 MB).
constexpr std::size_t kResultChunkFiles = 512;
static_assert(kResultChunkFiles <= kMostWeightAhead, "a chunk weighed by its files can be ahead");

// Another output of the found files, rendered chunk by chunk and written
// out in list order: beside the report's own lines in the report's walk
// (report.h), or by itself (WriteAlone).
class OutputAlongside {
 public:
  // What one chunk of it holds until it is written out.
  struct Part {
    virtual ~Part() = default;
    // Ready for another chunk, keeping the memory it has.
    virtual void Clear() = 0;
  };
  virtual ~OutputAlongside() = default;
  virtual std::unique_ptr<Part> NewPart() const = 0;
  // Renders files [first, end) into `part`: on any thread, and never waits.
  virtual void Render(Part& part, std::size_t first, std::size_t end) const = 0;
  // Writes `part` out: on one thread, in list order.
  virtual void Take(Part& part) = 0;
};

// Writes `output` of files [0, count) by itself, in chunks of
// kResultChunkFiles.
void WriteAlone(OutputAlongside& output, std::size_t count);

// Where a chunk ends: files [first, end) of the list, and what it weighs
// (its lines, say).
struct ChunkCut {
  std::size_t end = 0;
  std::size_t weight = 0;
};

// Renders files [0, count) chunk by chunk. `cut(first)` says where the
// chunk from `first` on ends (at least one file further), on this thread;
// `render(chunk, first, end)` renders it into `chunk`, on any thread, and
// must not wait for anything; `take(chunk, first, end)` writes it out, here
// and in order. A Chunk is default-constructible and has Clear(), which
// makes it ready for another range: chunks are used again, so that their
// texts keep their memory.
template <typename Chunk, typename Cut, typename Render, typename Take>
void RenderAhead(std::size_t count, Cut cut, Render render, Take take) {
  struct Piece {
    std::size_t first = 0, end = 0, weight = 0;
    Chunk chunk;
  };
  // The pieces outlive the read-ahead, which waits for every task under way
  // when it goes, whatever ends this function.
  std::deque<std::pair<ReadAhead::Ticket, std::unique_ptr<Piece>>> queued;
  std::vector<std::unique_ptr<Piece>> spare;
  // On a worker, this thread does it all (workers.h).
  ReadAhead ahead(OnWorker() ? nullptr : TheWorkers());
  std::size_t most_ahead = 1;
  if (ahead.has_workers()) {
    most_ahead = std::min<std::size_t>(kMostChunksAhead,
                                       2 * static_cast<std::size_t>(TheWorkers()->threads()));
  }
  std::size_t next = 0, weight_ahead = 0;
  while (next < count || !queued.empty()) {
    while (next < count && queued.size() < most_ahead &&
           (queued.empty() || weight_ahead < kMostWeightAhead)) {
      std::unique_ptr<Piece> piece;
      if (spare.empty()) {
        piece = std::make_unique<Piece>();
      } else {
        piece = std::move(spare.back());
        spare.pop_back();
        piece->chunk.Clear();
      }
      ChunkCut at = cut(next);
      piece->first = next;
      piece->end = at.end;
      piece->weight = at.weight;
      next = at.end;
      weight_ahead += at.weight;
      Piece* work = piece.get();
      ReadAhead::Ticket ticket = ahead.Queue([&render, work](long&) {
        render(work->chunk, work->first, work->end);
        return OpenFailure::kNone;
      });
      queued.emplace_back(std::move(ticket), std::move(piece));
    }
    ahead.Take(queued.front().first);
    Piece& done = *queued.front().second;
    take(done.chunk, done.first, done.end);
    weight_ahead -= done.weight;
    spare.push_back(std::move(queued.front().second));
    queued.pop_front();
  }
}

// RenderAhead with chunks of `files` files each, weighed by their files.
template <typename Chunk, typename Render, typename Take>
void RenderAheadInChunksOf(std::size_t count, std::size_t files, Render render, Take take) {
  RenderAhead<Chunk>(
      count,
      [count, files](std::size_t first) {
        std::size_t end = std::min(count, first + files);
        return ChunkCut{end, end - first};
      },
      render, take);
}

// Runs `work(first, end)` for files [0, count) in ranges of `range` files on
// the run's workers (here, without them) and returns once every range is
// done. The ranges run in any order and at once: `work` must not wait for
// anything, and ranges must touch nothing in common.
template <typename Work>
void InRanges(std::size_t count, std::size_t range, Work work) {
  struct Nothing {
    void Clear() {}
  };
  RenderAhead<Nothing>(
      count,
      [count, range](std::size_t first) {
        return ChunkCut{std::min(count, first + range), 1};
      },
      [&work](Nothing&, std::size_t first, std::size_t end) { work(first, end); },
      [](Nothing&, std::size_t, std::size_t) {});
}
