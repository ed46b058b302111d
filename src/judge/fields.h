// The fields in which an entry found can differ from the entry it is judged
// against, and their names in every output: one table, one name a field.
// The names are a path list's own; `date` is the design's, for [OURFILES]
// and design-format entries, which hold no time.
#pragma once

#include <cstdint>
#include <string>

enum DifferingField : uint16_t {
  kDiffersSize = 1 << 0,
  kDiffersDate = 1 << 1,
  kDiffersTime = 1 << 2,  // mtime
  kDiffersVersion = 1 << 3,
  kDiffersContent = 1 << 4,  // sha256
  kDiffersMode = 1 << 5,
  kDiffersOwner = 1 << 6,
  kDiffersGroup = 1 << 7,
  kDiffersType = 1 << 8,
  kDiffersTarget = 1 << 9,
  kDiffersDevice = 1 << 10,
  kDiffersFileVersion = 1 << 11,  // a version resource's
  kDiffersProductVersion = 1 << 12,
  kDiffersPackage = 1 << 13,
  kDiffersPackageVersion = 1 << 14,
  kDiffersMd5 = 1 << 15,  // the digest a package shipped
};

// The differing fields of one verdict, DifferingField bits.
using FieldSet = uint16_t;

// A field and its name, as every output writes it.
struct FieldName {
  DifferingField field;
  const char* name;
};
extern const FieldName kFieldNames[16];

// The names of the fields in `differs`, in the table's order, apart by
// commas: "size,mtime,sha256".
std::string DifferingText(FieldSet differs);
