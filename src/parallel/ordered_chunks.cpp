/*
 * Renders an output by itself in chunks: each range is rendered into its chunk's part, which the
 * output then takes.
 */
#include "parallel/ordered_chunks.h"

namespace {

// One chunk of an output written by itself.
struct AlonePart {
  std::unique_ptr<OutputAlongside::Part> part;
  void Clear() {
    if (part != nullptr) part->Clear();
  }
};

}  // namespace

void WriteAlone(OutputAlongside& output, std::size_t count) {
  RenderAheadInChunksOf<AlonePart>(
      count, kResultChunkFiles,
      [&output](AlonePart& chunk, std::size_t first, std::size_t end) {
        // Made on first use; Clear keeps the part, so a chunk used again needs no new one.
        if (chunk.part == nullptr) chunk.part = output.NewPart();
        output.Render(*chunk.part, first, end);
      },
      [&output](AlonePart& chunk, std::size_t, std::size_t) { output.Take(*chunk.part); });
}
