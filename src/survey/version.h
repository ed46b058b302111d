// The version text embedded in a file: the marker "VeRsIoN=" near its end,
// or the word version anywhere in it, and the value behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

// The content buffer of the version search: the most one read brings in.
constexpr std::size_t kVersionWindow = 8 * 32768;

// Files larger than this many bytes have their holes asked for before they
// are read: a file of a few windows costs no extra call.
constexpr int64_t kAskForHolesAbove = 4 * static_cast<int64_t>(kVersionWindow);

// The version of an open file of `size` bytes (as listed: no chunk reaches
// beyond it), read through `buffer` (kVersionWindow bytes): exactly 4
// characters, blank-padded, four blanks for none.
void ReadVersion(BinaryFile& file, int64_t size, char* buffer, char version[5]);
