// The identity a host gives a folder, as a plain value.
#pragma once

#include <cstdint>

// Device and inode on POSIX; the volume serial and file index on Windows.
// Two folders with the same identity are the same folder. `known` is false
// where the host gave none.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
};
