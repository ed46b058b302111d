/*
 * Each builder appends one row to the caller's store, fills it in place and returns the pointer
 * the store gave. Expected and reference rows go through one template because they keep day, month
 * and year apart, while a found row packs them into sixteen bits.
 */
#include "rows.h"

#include <cstdio>

#include "records/store.h"

namespace {

template <typename Row>
Row* Fill(Row* row, const std::string& name, int64_t size, int day, int month, int year,
          const char* version) {
  row->name = name;
  row->size = size;
  row->day = static_cast<int16_t>(day);
  row->month = static_cast<int16_t>(month);
  row->year = static_cast<int16_t>(year);
  // A version longer than the field is cut to fit and still ends in a null.
  std::snprintf(row->version, sizeof row->version, "%s", version);
  return row;
}

}  // namespace

// The year counts from 1900 and must be 80 to 207 to fit seven bits: day 9, month 5, year 94 packs
// to 14 * 512 + 5 * 32 + 9 = 7337.
FoundFile* Found(RecordStore& store, const std::string& name, int64_t size, int day, int month,
                 int year, const char* version) {
  FoundFile* row = store.AppendFound();
  row->name = name;
  row->size = size;
  // The packed date as a host gives it: years 1980 to 2107.
  row->date = static_cast<uint16_t>(((year - 80) << 9) | (month << 5) | day);
  std::snprintf(row->version, sizeof row->version, "%s", version);
  return row;
}

ExpectedFile* Expected(RecordStore& store, const std::string& name, int64_t size, int day,
                       int month, int year, const char* version) {
  return Fill(store.AppendExpected(), name, size, day, month, year, version);
}

ReferenceEntry* Reference(RecordStore& store, const std::string& name, int64_t size, int day,
                          int month, int year, const char* version, const char* product) {
  ReferenceEntry* entry = Fill(store.AppendReference(), name, size, day, month, year, version);
  std::snprintf(entry->product, sizeof entry->product, "%s", product);
  return entry;
}
