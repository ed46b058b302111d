// The fields in which a file can differ from the entry it is judged
// against, and their names in the outputs: one table.
#pragma once

#include <cstdint>
#include <string>

enum DifferingField : uint8_t {
  kDiffersSize = 1 << 0,
  kDiffersDate = 1 << 1,
  kDiffersTime = 1 << 2,
  kDiffersVersion = 1 << 3,
  kDiffersContent = 1 << 4,
  kDiffersMode = 1 << 5,
};

// A field and its names: as the report, the console and the page's table
// write it, and as the results (JSON) name it.
struct FieldNames {
  DifferingField field;
  const char* text;
  const char* json;
};
extern const FieldNames kFieldNames[6];

// The text names of the fields in `differs`, in the table's order, apart by
// commas: "size,time,sha256,mode".
std::string DifferingText(uint8_t differs);
