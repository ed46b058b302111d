// The record store: the six lists of a run, each a head and a tail that
// appending moves on, with the room their records take, the arrays that
// hold a list in an order of its own, and the details of found files kept
// apart. A walk over a list keeps a cursor of its own. The store knows no
// threads: lists filled at once on several threads are different lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

template <typename T>
struct RecordList {
  T* first = nullptr;
  T* last = nullptr;
};

class RecordStore {
 public:
  // Where the room of records comes from: std::malloc, with room asked back
  // from the run's workers when it fails (AllocateOrAskForRoom), or a
  // test's own (to make it fail). A null answer ends the run, out of
  // memory, naming the record (EndOutOfMemory).
  using Allocate = std::function<void*(std::size_t bytes)>;

  RecordStore();
  explicit RecordStore(Allocate allocate);
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Releases every record: the store is as new.
  void Clear();

  RecordList<Dir> dirs;
  RecordList<Ext> exts;
  RecordList<Product> products;
  RecordList<FoundFile> found;            // files found on disk
  RecordList<ExpectedFile> expected;      // files expected by [OURFILES]
  RecordList<ReferenceEntry> references;  // reference entries of all product files
  // The [PRODUCTS] lists as the configuration names them (no ".QLN"), in
  // its order, one for each product record appended: what Product::list and
  // ReferenceEntry::list index. They outlive the product records.
  std::vector<std::string> list_names;

  // Appending: a record of the list's type, linked behind the tail and made
  // the tail.
  Dir* AppendDir();
  Ext* AppendExt();
  // The product record of the [PRODUCTS] line `list`: its file `list`.QLN.
  Product* AppendProduct(std::string_view list);
  FoundFile* AppendFound();
  ExpectedFile* AppendExpected();
  // A reference entry of the list being read (ReadingList).
  ReferenceEntry* AppendReference();
  // The entries appended from now on are those of the product `product`.
  void ReadingList(const Product& product) { reading_list_ = product.list; }
  // Releases the first product record and moves the head on to the next:
  // the products are released as they are read.
  void ReleaseFirstProduct();

  // The number of records on the found-file list.
  std::size_t FoundCount() const { return found_count_; }
  // The found-file list as it was appended, as an array (8 bytes a record),
  // until the list is put in another order.
  const std::vector<FoundFile*>& AppendedFound() const { return appended_found_; }
  void ForgetAppendedOrder();

  // A list in its sorted order as an array, kept from its sort until it is
  // taken (sorting.h).
  std::vector<const FoundFile*> sorted_found;
  std::vector<const ExpectedFile*> sorted_expected;
  std::vector<const ReferenceEntry*> sorted_references;

  // The details of a found file: set once by SetDetails (again: replaced);
  // once every file is found, SortDetails() and then DetailsOf looks them
  // up (none for a file that has none), from any thread. The modes and the
  // digests are kept in tables of their own: a snapshot without digests
  // does not pay 32 bytes a file for them.
  void SetDetails(const FoundFile& file, const FileDetails& details);
  void SortDetails();
  std::optional<FileDetails> DetailsOf(const FoundFile& file) const;
  // The same for the special details of links and devices, and for the
  // provenance of files.
  SpecialDetails& NewSpecial(const FoundFile& file);
  const SpecialDetails* SpecialOf(const FoundFile& file) const;
  ProvenanceDetails& NewProvenance(const FoundFile& file);
  const ProvenanceDetails* ProvenanceOf(const FoundFile& file) const;

 private:
  template <typename T>
  class Pool;
  template <typename T>
  T* NewRecord(Pool<T>& pool, const char* what);
  template <typename T>
  T* NewSmallRecord(const char* what);
  template <typename T>
  void ReleaseSmall(RecordList<T>& list);

  Allocate allocate_;
  std::unique_ptr<Pool<FoundFile>> found_pool_;
  std::unique_ptr<Pool<ExpectedFile>> expected_pool_;
  std::unique_ptr<Pool<ReferenceEntry>> reference_pool_;
  std::size_t found_count_ = 0;
  uint32_t reading_list_ = 0;
  std::vector<FoundFile*> appended_found_;
  struct Modes {
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    bool has_mode = false;
    bool has_digest = false;
    bool digest_failed = false;
  };
  struct Detailed {
    const FoundFile* file;
    Modes details;
  };
  struct Digested {
    const FoundFile* file;
    uint8_t details[kDigestLength];
  };
  // By the address of their file once sorted. Deques: they grow by blocks,
  // never copying what they hold into room twice as large (a vector's
  // growth made the details the largest part of a snapshot's peak).
  std::deque<Detailed> details_;
  std::deque<Digested> digests_;  // of the files whose details have a digest
  bool details_sorted_ = false;
  struct Special {
    const FoundFile* file;
    SpecialDetails details;
  };
  std::deque<Special> special_;  // the same
  struct Provenance {
    const FoundFile* file;
    ProvenanceDetails details;
  };
  std::deque<Provenance> provenance_;  // the same
};
