// What changed, as the text outputs show it: for every field a verdict
// names, the value the entry holds and the value found, in the field names
// of every output (judge/fields.h). Digests are shortened to their first
// and last 8 hex digits; times are ISO 8601 UTC; owners and groups are
// numbers; a value that is not there is "none".
#pragma once

#include <string>
#include <vector>

#include "basics/date_format.h"
#include "judge/judge.h"

struct FieldChange {
  const char* field;     // its name
  std::string expected;  // as the entry holds it
  std::string found;     // as the survey found it
};

// The changes of `f`, judged `verdict`, in the order of the field table;
// none for a verdict that is no deviation. Dates of the design's entries in
// `format`. Texts from names and lists are shown as names are.
std::vector<FieldChange> ChangesOf(const Audit& audit, const FoundFile& f, const Verdict& verdict,
                                   const DateFormat& format);

// "size 121280 -> 1000, mtime ... -> ...": the changes apart by ", ".
std::string ChangesText(const std::vector<FieldChange>& changes);

// A digest as the text outputs show it: its first 8 hex digits, "..", its
// last 8.
std::string ShortDigest(const uint8_t (&digest)[32]);
