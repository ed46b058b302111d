// Rows of the audit's lists for tests: a found file, an expected file or a
// reference entry appended with its fields, as a test states them.
#pragma once

#include <cstdint>
#include <string>

#include "records/lists.h"

// A date as the records hold it: year counted from 1900.

FoundFile* Found(const std::string& name, int64_t size, int day, int month, int year,
                 const char* version);
ExpectedFile* Expected(const std::string& name, int64_t size, int day, int month, int year,
                       const char* version);
ReferenceEntry* Reference(const std::string& name, int64_t size, int day, int month, int year,
                          const char* version, const char* product);
