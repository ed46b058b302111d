#include "records/sorting.h"

#include <cstdint>
#include <string>

#include "parallel/ordered_chunks.h"
#include "parallel/parallel_sort.h"

namespace {

// The first 8 bytes of a name as a number that orders as the bytes do; a
// shorter name is padded with zero bytes, which come before any byte a name
// holds.
uint64_t Prefix(const std::string& name) {
  uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned char byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    key = (key << 8) | byte;
  }
  return key;
}

template <typename T>
struct Keyed {
  uint64_t key;
  T* record;
};

template <typename T>
bool ByName(const Keyed<T>& a, const Keyed<T>& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.record->name.compare(b.record->name) < 0;
}

// The records of the list from `first` on, in list order, each with its key.
template <typename T>
std::vector<Keyed<T>> KeyedList(T* first) {
  std::size_t count = 0;
  for (T* r = first; r != nullptr; r = r->next) ++count;
  std::vector<Keyed<T>> keyed;
  keyed.reserve(count);
  for (T* r = first; r != nullptr; r = r->next) keyed.push_back({Prefix(r->name), r});
  return keyed;
}

// A stable sort by name on an array of the records, each with the first
// bytes of its name as a number: most comparisons touch neither the records
// nor their names. The list is then relinked in the new order, and the
// order kept in `sorted`.
template <typename T>
void SortByName(Workers* workers, RecordList<T>& list, std::vector<Keyed<T>> keyed,
                std::vector<const T*>& sorted) {
  const std::size_t count = keyed.size();
  StableSortInParts(workers, keyed, ByName<T>);
  // Each range relinks records of its own: they lie all over memory.
  InRanges(workers, count, kSortInParts, [&keyed, count](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end && i + 1 < count; ++i) {
      keyed[i].record->next = keyed[i + 1].record;
    }
  });
  if (count > 0) {
    keyed[count - 1].record->next = nullptr;
    list.first = keyed[0].record;
  }
  // The sort's own buffer is given back by now, so the array adds nothing
  // to the sort's peak.
  sorted.clear();
  sorted.shrink_to_fit();
  sorted.reserve(count);
  for (const Keyed<T>& k : keyed) sorted.push_back(k.record);
}

// Hands over `sorted` when it holds the list from `first` on, else the list
// walked.
template <typename T>
std::vector<const T*> TakeOrder(std::vector<const T*>& sorted, const T* first) {
  std::vector<const T*> taken;
  if (!sorted.empty() && sorted.front() == first) taken.swap(sorted);
  sorted.clear();
  sorted.shrink_to_fit();
  if (taken.empty()) {
    for (const T* r = first; r != nullptr; r = r->next) taken.push_back(r);
  }
  return taken;
}

}  // namespace

void SortFound(RecordStore& store, Workers* workers) {
  const std::vector<FoundFile*>& appended = store.AppendedFound();
  const std::size_t count = store.FoundCount();
  std::vector<Keyed<FoundFile>> keyed;
  if (appended.size() == count && count > 0 && appended.front() == store.found.first) {
    // The records in the order they were appended: a walk by array, which
    // asks for the records ahead of their use.
    keyed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kRecordsAhead < count) RecordAhead(appended[i + kRecordsAhead]);
      keyed.push_back({Prefix(appended[i]->name), appended[i]});
    }
  } else {
    keyed = KeyedList(store.found.first);
  }
  store.ForgetAppendedOrder();  // the list is in another order from now on
  SortByName(workers, store.found, std::move(keyed), store.sorted_found);
}

void SortExpected(RecordStore& store, Workers* workers) {
  SortByName(workers, store.expected, KeyedList(store.expected.first), store.sorted_expected);
}

void SortReferences(RecordStore& store, Workers* workers) {
  SortByName(workers, store.references, KeyedList(store.references.first), store.sorted_references);
}

std::vector<const FoundFile*> TakeSortedFound(RecordStore& store) {
  // Anything appended since the sort would be missing from the array.
  if (store.sorted_found.size() != store.FoundCount()) store.sorted_found.clear();
  return TakeOrder(store.sorted_found, static_cast<const FoundFile*>(store.found.first));
}

std::vector<const ExpectedFile*> TakeSortedExpected(RecordStore& store) {
  return TakeOrder(store.sorted_expected, static_cast<const ExpectedFile*>(store.expected.first));
}

std::vector<const ReferenceEntry*> TakeSortedReferences(RecordStore& store) {
  return TakeOrder(store.sorted_references,
                   static_cast<const ReferenceEntry*>(store.references.first));
}
