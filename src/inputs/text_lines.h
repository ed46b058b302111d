// Text files read through the host as the DOS text mode reads them, in
// bounded memory: the configuration and the design's product lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

// Reads a text file as the DOS text mode does, front to back in bounded
// memory: a CR directly before a LF is dropped, a Ctrl-Z (26) ends the text,
// a lone CR stays. Lines come in pieces of at most `limit` - 1 characters,
// line end included, as fgets with a buffer of `limit` would deliver them. A
// NUL byte ends the text of its piece: the piece still ends where it would
// (its line end, or its last place), but holds only the characters before
// the NUL; a further piece of the same line is read as usual.
class TextLines {
 public:
  explicit TextLines(BinaryFile& file, std::size_t limit = 255);
  // The next piece, or false at the end of the text (or where a read
  // failed: then Failed() says so).
  bool Next(std::string& piece);
  // True if a read of the file failed, with the reason in `why`.
  bool Failed(std::string& why) const;

 private:
  // The next character of the text (CR LF already turned into LF), or -1 at
  // its end.
  int Get();
  int Peek();
  bool Fill();

  BinaryFile& file_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  int64_t offset_ = 0;  // of the byte after the buffer's bytes
  bool ended_ = false;  // a Ctrl-Z or the end of the file was met
};
