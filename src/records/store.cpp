#include "records/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "host/process.h"

// The records of one large list (found files, expected files, reference
// entries), allocated `per_block` at a time: a survey of a million files
// makes a million records, and a block of eight costs one allocation. The
// found files' blocks are kept small (half a KB) so that they fit into the
// memory the folder listings give back as the survey goes on. The lists
// read from files take larger blocks: they are read while the workers
// expand the subtrees, and every allocation waits for the allocator's lock
// that the workers take too. The blocks go with the store.
template <typename T>
class RecordStore::Pool {
 public:
  Pool(const Allocate& allocate, std::size_t per_block)
      : allocate_(allocate), per_block_(per_block), used_(per_block) {}
  ~Pool() {
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      for (std::size_t i = 0; i < blocks_->count; ++i) Records(blocks_)[i].~T();
      std::free(blocks_);
      blocks_ = next;
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A new record, or null when no block could be allocated.
  T* New() {
    if (blocks_ == nullptr || used_ == per_block_) {
      void* room = allocate_(sizeof(Block) + sizeof(T) * per_block_);
      if (room == nullptr) return nullptr;
      Block* block = new (room) Block;
      block->next = blocks_;
      blocks_ = block;
      used_ = 0;
    }
    T* record = new (Records(blocks_) + used_++) T();
    blocks_->count = used_;
    return record;
  }

 private:
  struct alignas(std::max_align_t) Block {
    Block* next = nullptr;
    std::size_t count = 0;  // records made in it
  };
  static T* Records(Block* block) { return reinterpret_cast<T*>(block + 1); }

  const Allocate& allocate_;
  std::size_t per_block_;
  std::size_t used_;
  Block* blocks_ = nullptr;
};

namespace {

template <typename T>
T* Link(RecordList<T>& list, T* record) {
  if (list.first == nullptr) {
    list.first = record;
  } else {
    list.last->next = record;
  }
  list.last = record;
  return record;
}

}  // namespace

RecordStore::RecordStore() : RecordStore(Allocate(AllocateOrAskForRoom)) {}

RecordStore::RecordStore(Allocate allocate)
    : allocate_(std::move(allocate)),
      found_pool_(std::make_unique<Pool<FoundFile>>(allocate_, 8)),
      expected_pool_(std::make_unique<Pool<ExpectedFile>>(allocate_, 256)),
      reference_pool_(std::make_unique<Pool<ReferenceEntry>>(allocate_, 256)) {}

RecordStore::~RecordStore() {
  ReleaseSmall(dirs);
  ReleaseSmall(exts);
  ReleaseSmall(products);
}

void RecordStore::Clear() {
  ReleaseSmall(dirs);
  ReleaseSmall(exts);
  ReleaseSmall(products);
  found = {};
  expected = {};
  references = {};
  list_names.clear();
  reading_list_ = 0;
  found_pool_ = std::make_unique<Pool<FoundFile>>(allocate_, 8);
  expected_pool_ = std::make_unique<Pool<ExpectedFile>>(allocate_, 256);
  reference_pool_ = std::make_unique<Pool<ReferenceEntry>>(allocate_, 256);
  found_count_ = 0;
  ForgetAppendedOrder();
  sorted_found.clear();
  sorted_expected.clear();
  sorted_references.clear();
  details_.clear();
  digests_.clear();
  special_.clear();
  provenance_.clear();
  details_sorted_ = false;
}

template <typename T>
T* RecordStore::NewRecord(Pool<T>& pool, const char* what) {
  T* record = pool.New();
  if (record == nullptr) EndOutOfMemory(what);
  return record;
}

template <typename T>
T* RecordStore::NewSmallRecord(const char* what) {
  void* room = allocate_(sizeof(T));
  if (room == nullptr) EndOutOfMemory(what);
  return new (room) T();
}

template <typename T>
void RecordStore::ReleaseSmall(RecordList<T>& list) {
  while (list.first != nullptr) {
    T* next = list.first->next;
    list.first->~T();
    std::free(list.first);
    list.first = next;
  }
  list.last = nullptr;
}

Dir* RecordStore::AppendDir() { return Link(dirs, NewSmallRecord<Dir>("a directory record")); }
Ext* RecordStore::AppendExt() { return Link(exts, NewSmallRecord<Ext>("an ending record")); }
Product* RecordStore::AppendProduct(std::string_view list) {
  Product* product = Link(products, NewSmallRecord<Product>("a product record"));
  product->name.assign(list);
  product->name += ".QLN";
  product->list = static_cast<uint32_t>(list_names.size());
  list_names.emplace_back(list);
  return product;
}

void RecordStore::ReleaseFirstProduct() {
  Product* next = products.first->next;
  products.first->~Product();
  std::free(products.first);
  products.first = next;
  if (next == nullptr) products.last = nullptr;
}

FoundFile* RecordStore::AppendFound() {
  FoundFile* file = Link(found, NewRecord(*found_pool_, "a found-file record"));
  ++found_count_;
  appended_found_.push_back(file);
  return file;
}

ExpectedFile* RecordStore::AppendExpected() {
  return Link(expected, NewRecord(*expected_pool_, "an expected-file record"));
}

ReferenceEntry* RecordStore::AppendReference() {
  ReferenceEntry* entry = Link(references, NewRecord(*reference_pool_, "a reference-entry record"));
  entry->list = reading_list_;
  return entry;
}

void RecordStore::ForgetAppendedOrder() {
  appended_found_.clear();
  appended_found_.shrink_to_fit();
}

ProvenanceDetails& RecordStore::NewProvenance(const FoundFile& file) {
  provenance_.push_back({&file, ProvenanceDetails()});
  return provenance_.back().details;
}

SpecialDetails& RecordStore::NewSpecial(const FoundFile& file) {
  special_.push_back({&file, SpecialDetails()});
  return special_.back().details;
}

namespace {

// Sorts details kept by the address of their file, in place: a file has
// its details once, so no order among equals is to be kept, and no copy of
// the table (as large as the table) is made for the sort.
template <typename Kept>
void SortByFile(std::deque<Kept>& kept) {
  auto by_file = [](const Kept& a, const Kept& b) { return std::less<>()(a.file, b.file); };
  if (std::is_sorted(kept.begin(), kept.end(), by_file)) return;
  std::sort(kept.begin(), kept.end(), by_file);
}

// The details of `file` among those sorted by SortByFile, or null.
template <typename Kept>
const auto* FindByFile(const std::deque<Kept>& kept, const FoundFile& file) {
  using Details = decltype(kept.front().details);
  if (kept.empty()) return static_cast<const Details*>(nullptr);
  auto before = [](const Kept& d, const FoundFile* f) { return std::less<>()(d.file, f); };
  auto at = std::lower_bound(kept.begin(), kept.end(), &file, before);
  return at != kept.end() && at->file == &file ? &at->details : nullptr;
}

}  // namespace

void RecordStore::SetDetails(const FoundFile& file, const FileDetails& details) {
  Modes modes{details.mode,     details.owner,      details.group,
              details.has_mode, details.has_digest, details.digest_failed};
  // Set again once sorted (only tests do so): replaced where it is.
  auto* kept = details_sorted_ ? const_cast<Modes*>(FindByFile(details_, file)) : nullptr;
  if (kept == nullptr) {
    kept = &details_.emplace_back(Detailed{&file, {}}).details;
    details_sorted_ = false;
  }
  *kept = modes;
  if (!details.has_digest) return;
  const auto* found = details_sorted_ ? FindByFile(digests_, file) : nullptr;
  uint8_t* digest = found != nullptr ? const_cast<uint8_t*>(*found) : nullptr;
  if (digest == nullptr) {
    digest = digests_.emplace_back(Digested{&file, {}}).details;
    details_sorted_ = false;
  }
  std::memcpy(digest, details.digest, kDigestLength);
}

void RecordStore::SortDetails() {
  SortByFile(details_);
  SortByFile(digests_);
  SortByFile(special_);
  SortByFile(provenance_);
  details_sorted_ = true;
}

const ProvenanceDetails* RecordStore::ProvenanceOf(const FoundFile& file) const {
  return FindByFile(provenance_, file);
}

std::optional<FileDetails> RecordStore::DetailsOf(const FoundFile& file) const {
  const Modes* modes = FindByFile(details_, file);
  if (modes == nullptr) return std::nullopt;
  FileDetails details;
  details.mode = modes->mode;
  details.owner = modes->owner;
  details.group = modes->group;
  details.has_mode = modes->has_mode;
  details.has_digest = modes->has_digest;
  details.digest_failed = modes->digest_failed;
  if (modes->has_digest) {
    const auto* digest = FindByFile(digests_, file);
    if (digest != nullptr) std::memcpy(details.digest, *digest, kDigestLength);
  }
  return details;
}

const SpecialDetails* RecordStore::SpecialOf(const FoundFile& file) const {
  return FindByFile(special_, file);
}
