// One read of a whole file that feeds everything asked of its content at
// once: the version search (VersionStream, version.h) and the digests. The
// file is read once from its start in reads of a window each, into the
// page-aligned window of a content buffer, and every piece goes to each
// reader in turn before the next read overwrites it. A reader that needs
// only some of the file (the headers and resource section of a program
// image, at most 1 MiB, say) takes what it needs from the pieces and keeps
// it; a reader that wants bytes before the piece at hand finds the last
// kVersionCarry bytes read kept just before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "host/host.h"

// A survey task's content buffer: kContentBufferSize bytes (version.h) on
// a page boundary.
struct ContentBufferFree {
  void operator()(char* bytes) const;
};
using ContentBuffer = std::unique_ptr<char[], ContentBufferFree>;
ContentBuffer NewContentBuffer();

// The window of a content buffer, where every read goes.
char* WindowOf(char* buffer);

// What takes the pieces of a whole read.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  // The file's bytes [offset, offset + length) at `bytes`, in order and
  // without gaps; valid until this returns.
  virtual void Take(const char* bytes, int64_t offset, std::size_t length) = 0;
};

// Reads the `size` bytes of `file` (as listed: no read reaches beyond it)
// once through `buffer` (a content buffer) and hands each piece to every
// reader of `readers` (`count` of them), in order. The holes of a file of
// more than kAskForHolesAbove bytes are not read: their zero bytes are
// handed on as any others. The min(offset, kVersionCarry) bytes before each
// piece hold the bytes before it. False when the file could not be read in
// full; `delivered` tells how many bytes were handed on either way.
bool ReadWhole(BinaryFile& file, int64_t size, char* buffer, ContentReader* const* readers,
               std::size_t count, int64_t& delivered);
