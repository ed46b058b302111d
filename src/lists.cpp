/*
 * Holds the six linked lists and the program-wide values, and does the work on them with a few
 * templates that the typed functions at the end call. The templates rely on a next field, and the
 * sort on a name as well. A list is built first, then sorted or read: sorting leaves the cursor on
 * the record that was last, which may now stand in the middle, and appending there would cut off
 * the records behind it.
 */
#include "lists.h"

#include <cstring>
#include <new>

#include "exit_status.h"

Dir* FirstDir = nullptr;
Dir* CurrDir = nullptr;
Ext* FirstExt = nullptr;
Ext* CurrExt = nullptr;
Product* FirstProd = nullptr;
Product* CurrProd = nullptr;
VorhDatei* FirstFile = nullptr;
VorhDatei* CurrFile = nullptr;
VorhDatei* FirstOur = nullptr;
VorhDatei* CurrOur = nullptr;
AktDatei* FirstAkt = nullptr;
AktDatei* CurrAkt = nullptr;

char ServerTag[9] = "";
char DateFormat[9] = "DD.MM.YY";
char DateText[21] = "";
int16_t PageLength = 63;

long FailRecordAllocationAt = 0;

namespace {

template <typename T>
T* NewRecord(const char* what) {
  // With 1 the very next allocation fails, with 3 the third from now; 0 leaves the countdown off.
  if (FailRecordAllocationAt > 0 && --FailRecordAllocationAt == 0) OutOfMemory(what);
  T* record = new (std::nothrow) T();
  if (record == nullptr) OutOfMemory(what);
  return record;
}

template <typename T>
T* Append(T*& head, T*& cursor, const char* what) {
  // The record is made before any link changes, and its next is null, so the list stays properly
  // ended.
  T* record = NewRecord<T>(what);
  if (head == nullptr) {
    head = record;
  } else {
    cursor->next = record;
  }
  cursor = record;
  return record;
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

template <typename T>
bool NameGreater(const T* a, const T* b) {
  return a->name.compare(b->name) > 0;  // char_traits<char> compares unsigned bytes
}

// Merges two sorted runs; on equal names the record of `a` comes first, which
// keeps the sort stable.
template <typename T>
T* Merge(T* a, T* b) {
  T* head = nullptr;
  // tail points at the link to fill next, at first head itself, so the first record needs no
  // special case.
  T** tail = &head;
  while (a != nullptr && b != nullptr) {
    if (NameGreater(a, b)) {
      *tail = b;
      b = b->next;
    } else {
      *tail = a;
      a = a->next;
    }
    tail = &(*tail)->next;
  }
  *tail = (a != nullptr) ? a : b;
  return head;
}

// Merge sort with bins: bins[i] holds a sorted run of 2^i records, the
// earlier records of the list in the higher bins. One pass over the list, no
// recursion, no allocation, O(n log n).
template <typename T>
void SortByName(T*& head) {
  // A run in the last bin would need 2^63 records, so the bins cannot run out; the loop bound
  // still keeps the index in range.
  constexpr int kBins = 64;
  T* bins[kBins] = {};
  while (head != nullptr) {
    T* run = head;
    head = head->next;
    run->next = nullptr;
    int i = 0;
    // This works like adding one to a binary number, a full bin being a carry: after five records,
    // bin 0 holds one and bin 2 holds four.
    for (; i < kBins - 1 && bins[i] != nullptr; ++i) {
      // The run in the bin came earlier in the list, so it goes first to win ties.
      run = Merge(bins[i], run);
      bins[i] = nullptr;
    }
    bins[i] = (bins[i] != nullptr) ? Merge(bins[i], run) : run;
  }
  // Going from low to high bins puts ever earlier records in front of those gathered so far, which
  // keeps equal names in order. head is null when this starts.
  for (int i = 0; i < kBins; ++i) {
    if (bins[i] != nullptr) head = Merge(bins[i], head);
  }
}

}  // namespace

Dir* AppendDir() { return Append(FirstDir, CurrDir, "a directory record"); }
Ext* AppendExt() { return Append(FirstExt, CurrExt, "an ending record"); }
Product* AppendProduct() { return Append(FirstProd, CurrProd, "a product record"); }
VorhDatei* AppendFile() { return Append(FirstFile, CurrFile, "a found-file record"); }
VorhDatei* AppendOur() { return Append(FirstOur, CurrOur, "an expected-file record"); }
AktDatei* AppendAkt() { return Append(FirstAkt, CurrAkt, "a reference-entry record"); }

void SortVorh(VorhDatei*& head) { SortByName(head); }
void SortAkt(AktDatei*& head) { SortByName(head); }

void ReleaseDirs() { Release(FirstDir, CurrDir); }
void ReleaseExts() { Release(FirstExt, CurrExt); }
void ReleaseProducts() { Release(FirstProd, CurrProd); }
// The cursor must not be null. Releasing the last product leaves head and cursor null.
void ReleaseCurrProduct() {
  Product* next = CurrProd->next;
  delete CurrProd;
  CurrProd = next;
  FirstProd = next;
}
void ReleaseFiles() { Release(FirstFile, CurrFile); }
void ReleaseOurs() { Release(FirstOur, CurrOur); }
void ReleaseAkts() { Release(FirstAkt, CurrAkt); }

void ResetState() {
  ReleaseFiles();
  ReleaseOurs();
  ReleaseDirs();
  ReleaseExts();
  ReleaseAkts();
  ReleaseProducts();
  std::memset(ServerTag, 0, sizeof ServerTag);
  // The size of 9 takes in the literal's terminating zero.
  std::memcpy(DateFormat, "DD.MM.YY", sizeof DateFormat);
  std::memset(DateText, 0, sizeof DateText);
  PageLength = 63;
  FailRecordAllocationAt = 0;
}
