// A stable sort of a large array on the run's workers: parts of it sorted
// at once, each on a worker, then neighbouring runs merged in pairs, the
// pairs of one round at once. Each part's sort and each merge takes a
// buffer of its own of at most half its elements, as one sort of the whole
// would. On one thread (no workers, or on a worker) it is std::stable_sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parallel/ordered_chunks.h"
#include "parallel/workers.h"

// An array of at least this many elements is sorted in parts.
constexpr std::size_t kSortInParts = 16384;

template <typename T, typename Less>
void StableSortInParts(Workers* workers, std::vector<T>& items, Less less) {
  const std::size_t count = items.size();
  std::size_t parts = SharesWork(workers) ? static_cast<std::size_t>(workers->threads()) : 1;
  if (count < kSortInParts || parts < 2) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  std::size_t part = (count + parts - 1) / parts;
  InRanges(workers, count, part, [&items, &less](std::size_t first, std::size_t end) {
    std::stable_sort(items.begin() + first, items.begin() + end, less);
  });
  // Round by round, runs of `run` elements become runs of twice as many; a
  // merge of two neighbours keeps equal elements in their order.
  for (std::size_t run = part; run < count; run *= 2) {
    InRanges(workers, count, 2 * run, [&items, &less, run](std::size_t first, std::size_t end) {
      if (first + run >= end) return;
      std::inplace_merge(items.begin() + first, items.begin() + first + run, items.begin() + end,
                         less);
    });
  }
}
