// Rows of the audit's lists for tests: a found file, an expected file or a
// reference entry appended to a store with its fields, as a test states
// them.
#pragma once

#include <cstdint>
#include <string>

#include "records/store.h"

// A date as the records hold it: year counted from 1900.

FoundFile* Found(RecordStore& store, const std::string& name, int64_t size, int day, int month,
                 int year, const char* version);
ExpectedFile* Expected(RecordStore& store, const std::string& name, int64_t size, int day,
                       int month, int year, const char* version);
ReferenceEntry* Reference(RecordStore& store, const std::string& name, int64_t size, int day,
                          int month, int year, const char* version, const char* product);
