#include "records/lists.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "basics/date.h"
#include "exit_status.h"
#include "host/listing_cache.h"
#include "parallel/ordered_chunks.h"
#include "parallel/parallel_sort.h"
#include "parallel/workers.h"

Dir* FirstDir = nullptr;
Dir* LastDir = nullptr;
Ext* FirstExt = nullptr;
Ext* LastExt = nullptr;
Product* FirstProd = nullptr;
Product* LastProd = nullptr;
FoundFile* FirstFound = nullptr;
FoundFile* LastFound = nullptr;
ExpectedFile* FirstExpected = nullptr;
ExpectedFile* LastExpected = nullptr;
ReferenceEntry* FirstReference = nullptr;
ReferenceEntry* LastReference = nullptr;

char ServerTag[9] = "";
int16_t PageLength = kDefaultPageLength;

namespace {

// The countdowns of the injected faults, one per kind.
std::atomic<long> fault_countdown[3];

std::atomic<long>& Countdown(Fault kind) { return fault_countdown[static_cast<int>(kind)]; }

// The records of one large list (found files, expected files, reference
// entries), allocated `kPerBlock` at a time: a survey of a million files
// makes a million records, and a block of eight costs one allocation. The
// found files' blocks are kept small (half a KB) so that they fit into the
// memory the folder listings give back as the survey goes on. The lists
// read from files take larger blocks: they are read while the workers
// expand the subtrees, and every allocation waits for the allocator's lock
// that the workers take too. The blocks go when the list is released.
template <typename T, std::size_t kPerBlock>
class RecordPool {
 public:
  // A new record, or null when no block could be allocated.
  T* New() {
    if (blocks_ == nullptr || used_ == kPerBlock) {
      Block* block = new (std::nothrow) Block;
      if (block == nullptr) return nullptr;
      block->next = blocks_;
      blocks_ = block;
      used_ = 0;
    }
    return new (blocks_->records + sizeof(T) * used_++) T();
  }

  // Ends every record of the list at `head` and gives back the blocks.
  void Release(T* head) {
    while (head != nullptr) {
      T* next = head->next;
      head->~T();
      head = next;
    }
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      delete blocks_;
      blocks_ = next;
    }
    used_ = kPerBlock;
  }

 private:
  struct Block {
    alignas(T) unsigned char records[sizeof(T) * kPerBlock];
    Block* next;
  };
  Block* blocks_ = nullptr;
  std::size_t used_ = kPerBlock;
};

RecordPool<FoundFile, 8> found_pool;
RecordPool<ExpectedFile, 256> expected_pool;
RecordPool<ReferenceEntry, 256> reference_pool;

// The found files that have details, by the address of their record: made
// in survey order, sorted by address when first looked up.
struct Detailed {
  const FoundFile* file;
  FileDetails details;
};
std::vector<Detailed> found_details;
// How many of them are in order. The first lookup sorts them, and lookups
// come from the renderers' workers at once.
std::atomic<std::size_t> details_sorted{0};
std::mutex details_mutex;

bool FailNow() { return FaultNow(Fault::kRecord); }

// A record of a small list.
template <typename T>
T* NewRecord(const char* what) {
  T* record = FailNow() ? nullptr : new (std::nothrow) T();
  if (record == nullptr) OutOfMemory(what);
  return record;
}

// A record of a large list, from its pool.
template <typename T, std::size_t kPerBlock>
T* NewRecord(RecordPool<T, kPerBlock>& pool, const char* what) {
  T* record = FailNow() ? nullptr : pool.New();
  if (record == nullptr) OutOfMemory(what);
  return record;
}

template <typename T>
T* Link(T*& head, T*& cursor, T* record) {
  if (head == nullptr) {
    head = record;
  } else {
    cursor->next = record;
  }
  cursor = record;
  return record;
}

template <typename T>
T* Append(T*& head, T*& cursor, const char* what) {
  return Link(head, cursor, NewRecord<T>(what));
}

template <typename T, std::size_t kPerBlock>
T* Append(T*& head, T*& cursor, RecordPool<T, kPerBlock>& pool, const char* what) {
  return Link(head, cursor, NewRecord(pool, what));
}

template <typename T>
void Release(T*& head, T*& cursor) {
  while (head != nullptr) {
    T* next = head->next;
    delete head;
    head = next;
  }
  cursor = nullptr;
}

template <typename T, std::size_t kPerBlock>
void Release(T*& head, T*& cursor, RecordPool<T, kPerBlock>& pool) {
  pool.Release(head);
  head = nullptr;
  cursor = nullptr;
}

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

// The records of the list at `head`, in list order, each with its key.
template <typename T>
std::vector<Keyed<T>> KeyedList(T* head) {
  std::size_t count = 0;
  for (T* r = head; r != nullptr; r = r->next) ++count;
  std::vector<Keyed<T>> keyed;
  keyed.reserve(count);  // a failure ends the run: out of working memory
  for (T* r = head; r != nullptr; r = r->next) keyed.push_back({Prefix(r->name), r});
  return keyed;
}

// A stable sort by name, bytes compared as unsigned values (so records of
// equal names keep their order), done on an array of the records, each with
// the first bytes of its name as a number: most comparisons touch neither
// the records nor their names. The list is then relinked in the new order.
// The array takes 16 bytes a record while it lasts.
template <typename T>
std::vector<Keyed<T>> SortByName(T*& head, std::vector<Keyed<T>> keyed) {
  const std::size_t count = keyed.size();
  StableSortInParts(keyed, ByName<T>);
  // Each range relinks records of its own: they lie all over memory.
  InRanges(count, kSortInParts, [&keyed, count](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end && i + 1 < count; ++i) {
      keyed[i].record->next = keyed[i + 1].record;
    }
  });
  if (count > 0) {
    keyed[count - 1].record->next = nullptr;
    head = keyed[0].record;
  }
  return keyed;
}

template <typename T>
std::vector<Keyed<T>> SortByName(T*& head) {
  return SortByName(head, KeyedList(head));
}

// The program-wide lists in their sorted order as arrays, from their last
// sort until the judge takes them.
std::vector<const FoundFile*> sorted_found;
std::vector<const ExpectedFile*> sorted_expected;
std::vector<const ReferenceEntry*> sorted_references;

template <typename T>
void ForgetOrder(std::vector<T*>& array) {
  array.clear();
  array.shrink_to_fit();
}

// The records of a sort in their new order, kept in `array` (8 bytes a
// record) for the program-wide list `head`. The sort's own buffer is given
// back by now, so the array adds nothing to the sort's peak.
template <typename T>
void KeepOrder(const std::vector<Keyed<T>>& keyed, T* const& head, T* const& program_wide,
               std::vector<const T*>& array) {
  ForgetOrder(array);
  if (&head != &program_wide) return;
  array.reserve(keyed.size());
  for (const Keyed<T>& k : keyed) array.push_back(k.record);
}

// Hands over `array` when it holds the list from `head` on.
template <typename T>
std::vector<const T*> TakeOrder(std::vector<const T*>& array, const T* head) {
  std::vector<const T*> taken;
  if (!array.empty() && array.front() == head) taken.swap(array);
  ForgetOrder(array);
  return taken;
}

}  // namespace

Dir* AppendDir() { return Append(FirstDir, LastDir, "a directory record"); }
Ext* AppendExt() { return Append(FirstExt, LastExt, "an ending record"); }
Product* AppendProduct() { return Append(FirstProd, LastProd, "a product record"); }
namespace {
std::size_t found_count = 0;  // records on the found-file list
}  // namespace

namespace {
// The found-file list as it was appended, as an array (8 bytes a record):
// the sort takes its records from it in order, a walk that can ask for the
// records ahead of their use.
std::vector<FoundFile*> appended_found;
}  // namespace

FoundFile* AppendFound() {
  FoundFile* file = Append(FirstFound, LastFound, found_pool, "a found-file record");
  ++found_count;
  appended_found.push_back(file);
  return file;
}
std::size_t FoundCount() { return found_count; }
ExpectedFile* AppendExpected() {
  return Append(FirstExpected, LastExpected, expected_pool, "an expected-file record");
}
ReferenceEntry* AppendReference() {
  return Append(FirstReference, LastReference, reference_pool, "a reference-entry record");
}

void SortFound(FoundFile*& head) {
  std::vector<Keyed<FoundFile>> keyed;
  bool appended = &head == &FirstFound && appended_found.size() == found_count &&
                  !appended_found.empty() && appended_found.front() == head;
  if (appended) {
    keyed.reserve(found_count);  // a failure ends the run: out of working memory
    for (std::size_t i = 0; i < found_count; ++i) {
      if (i + kRecordsAhead < found_count) RecordAhead(appended_found[i + kRecordsAhead]);
      keyed.push_back({Prefix(appended_found[i]->name), appended_found[i]});
    }
  } else {
    keyed = KeyedList(head);
  }
  ForgetOrder(appended_found);  // the list is in another order from now on
  KeepOrder(SortByName(head, std::move(keyed)), head, FirstFound, sorted_found);
}
void SortExpected(ExpectedFile*& head) {
  KeepOrder(SortByName(head), head, FirstExpected, sorted_expected);
}
void SortReferences(ReferenceEntry*& head) {
  KeepOrder(SortByName(head), head, FirstReference, sorted_references);
}

std::vector<const FoundFile*> TakeSortedFound(const FoundFile* head) {
  // Anything appended since the sort would be missing from the array.
  if (sorted_found.size() != found_count) ForgetOrder(sorted_found);
  return TakeOrder(sorted_found, head);
}
std::vector<const ExpectedFile*> TakeSortedExpected(const ExpectedFile* head) {
  return TakeOrder(sorted_expected, head);
}
std::vector<const ReferenceEntry*> TakeSortedReferences(const ReferenceEntry* head) {
  return TakeOrder(sorted_references, head);
}

void ReleaseDirs() { Release(FirstDir, LastDir); }
void ReleaseExts() { Release(FirstExt, LastExt); }
void ReleaseProducts() { Release(FirstProd, LastProd); }
void ReleaseFirstProduct() {
  Product* next = FirstProd->next;
  delete FirstProd;
  FirstProd = next;
  if (next == nullptr) LastProd = nullptr;
}
void ReleaseFound() {
  Release(FirstFound, LastFound, found_pool);
  found_count = 0;
  ForgetOrder(appended_found);
  ForgetOrder(sorted_found);
  found_details.clear();
  found_details.shrink_to_fit();
  details_sorted.store(0);
}

FileDetails& NewDetails(const FoundFile& file) {
  found_details.push_back({&file, FileDetails()});
  return found_details.back().details;
}

const FileDetails* DetailsOf(const FoundFile& file) {
  if (found_details.empty()) return nullptr;
  auto before = [](const Detailed& d, const FoundFile* f) { return std::less<>()(d.file, f); };
  if (details_sorted.load(std::memory_order_acquire) != found_details.size()) {
    std::lock_guard<std::mutex> lock(details_mutex);
    if (details_sorted.load(std::memory_order_relaxed) != found_details.size()) {
      std::stable_sort(
          found_details.begin(), found_details.end(),
          [](const Detailed& a, const Detailed& b) { return std::less<>()(a.file, b.file); });
      details_sorted.store(found_details.size(), std::memory_order_release);
    }
  }
  auto at = std::lower_bound(found_details.begin(), found_details.end(), &file, before);
  return at != found_details.end() && at->file == &file ? &at->details : nullptr;
}
void ReleaseExpected() {
  Release(FirstExpected, LastExpected, expected_pool);
  ForgetOrder(sorted_expected);
}
void ReleaseReferences() {
  Release(FirstReference, LastReference, reference_pool);
  ForgetOrder(sorted_references);
}

namespace {
thread_local std::string* kept_list_messages = nullptr;
}  // namespace

void SayAboutList(const std::string& text) {
  if (kept_list_messages != nullptr) {
    *kept_list_messages += text;
  } else {
    std::fputs(text.c_str(), stderr);
  }
}

void KeepListMessages(std::string* kept) { kept_list_messages = kept; }

void ResetState() {
  TheListingCache().Clear();
  ReleaseFound();
  ReleaseExpected();
  ReleaseDirs();
  ReleaseExts();
  ReleaseReferences();
  ReleaseProducts();
  std::memset(ServerTag, 0, sizeof ServerTag);
  ResetDateFormat();
  PageLength = kDefaultPageLength;
  SetWorkers(nullptr);
  for (std::atomic<long>& countdown : fault_countdown) countdown = 0;
}

void InjectFault(Fault kind, long n) { Countdown(kind) = n; }

bool FaultNow(Fault kind) {
  std::atomic<long>& countdown = Countdown(kind);
  if (countdown.load(std::memory_order_relaxed) <= 0) return false;
  return countdown.fetch_sub(1) == 1;
}
