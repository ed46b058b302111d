// The version text embedded in a file: the marker "VeRsIoN=" near its end,
// or the word version anywhere in it, and the value behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

// The window of the version search: the most one read brings in.
constexpr std::size_t kVersionWindow = 8 * 32768;

// A survey task's content buffer (whole_read.h makes one): this many bytes
// that a read of the whole file keeps of what came before its latest
// piece, then the window every read goes into, both on page boundaries
// (the kernel copies into a page-aligned buffer faster).
constexpr std::size_t kVersionCarry = 32768;
constexpr std::size_t kContentBufferSize = kVersionCarry + kVersionWindow;

// Files larger than this many bytes have their holes asked for before they
// are read: a file of a few windows costs no extra call.
constexpr int64_t kAskForHolesAbove = 4 * static_cast<int64_t>(kVersionWindow);

// The version of an open file of `size` bytes (as listed: no chunk reaches
// beyond it), read through `window` (kVersionWindow bytes): exactly 4
// characters, blank-padded, four blanks for none.
// Where a read of it brings the file's first bytes, at most kHeadBytes of
// them go into `head` (unless null), for a caller that tells files by them.
constexpr std::size_t kHeadBytes = 64;
void ReadVersion(BinaryFile& file, int64_t size, char* window, char version[5],
                 std::string* head = nullptr);

// The same search fed by one read of the whole file in order (the read that
// feeds its digests, whole_read.h) instead of reads of its own: the same
// chunks searched with the same margins, the last 32768 bytes searched for
// the marker once the file is in, so the version is the one ReadVersion
// finds in the same bytes.
class VersionStream {
 public:
  explicit VersionStream(int64_t size) : size_(size < 0 ? 0 : size) {}
  // The file's bytes [offset, offset + length) at `bytes`, the pieces in
  // order and without gaps; the min(offset, kVersionCarry) bytes before
  // `bytes` hold the file's bytes just before `offset`.
  void Take(const char* bytes, int64_t offset, std::size_t length);
  // The version, once every piece the file gave is taken (fewer than `size`
  // bytes when it ended early): exactly 4 characters, as ReadVersion gives.
  void Finish(char version[5]);

 private:
  // Searches the chunks of the word search that lie in the bytes from
  // `offset` at `bytes`, `length` of them; with `ended`, the file ends there.
  void SearchWord(const char* bytes, int64_t offset, std::size_t length, bool ended);

  int64_t size_;
  int64_t next_ = 0;  // where the word search's next chunk starts
  bool word_done_ = false;
  char word_[5] = {};
  // The bytes at hand after the last piece: its own and those kept before it.
  const char* last_ = nullptr;
  int64_t last_offset_ = 0;
  std::size_t last_length_ = 0;
};
