// One read of a whole file for every reader of its content.
#include "survey/whole_read.h"

#include <cstring>

#include "survey/version.h"

namespace {

constexpr std::size_t kWindow = kVersionWindow;
constexpr std::size_t kCarry = kVersionCarry;
constexpr std::size_t kPage = 4096;
static_assert(kCarry % kPage == 0, "the window starts on a page boundary");

// The pieces of one whole read in the buffer: the latest at the window,
// with what is kept of the bytes before it just ahead of it.
class Pieces {
 public:
  explicit Pieces(char* buffer) : window_(WindowOf(buffer)) {}

  // Keeps the last bytes of the latest piece (and of those before it)
  // ahead of the window, for the next piece.
  void KeepTail() {
    std::size_t at_hand = kept_ + length_;
    std::size_t keep = at_hand < kCarry ? at_hand : kCarry;
    std::memmove(window_ - keep, window_ + length_ - keep, keep);
    kept_ = keep;
    length_ = 0;
  }
  char* window() { return window_; }
  void Filled(std::size_t length) { length_ = length; }

 private:
  char* window_;
  std::size_t kept_ = 0;
  std::size_t length_ = 0;
};

void HandOn(ContentReader* const* readers, std::size_t count, const char* bytes, int64_t offset,
            std::size_t length) {
  for (std::size_t i = 0; i < count; ++i) readers[i]->Take(bytes, offset, length);
}

std::size_t AtMostWindow(int64_t rest) {
  return rest < static_cast<int64_t>(kWindow) ? static_cast<std::size_t>(rest) : kWindow;
}

}  // namespace

void ContentBufferFree::operator()(char* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kPage});
}

ContentBuffer NewContentBuffer() {
  return ContentBuffer(
      static_cast<char*>(::operator new[](kContentBufferSize, std::align_val_t{kPage})));
}

char* WindowOf(char* buffer) { return buffer + kCarry; }

bool ReadWhole(BinaryFile& file, int64_t size, char* buffer, ContentReader* const* readers,
               std::size_t count, int64_t& delivered) {
  Pieces pieces(buffer);
  const bool ask_for_holes = size > kAskForHolesAbove;
  BinaryFile::Extent data{0, 0};
  int64_t& offset = delivered;
  for (offset = 0; offset < size;) {
    pieces.KeepTail();
    if (ask_for_holes && offset >= data.stop) data = file.DataAt(offset, size);
    if (ask_for_holes && data.start > offset) {
      std::size_t piece = AtMostWindow((data.start < size ? data.start : size) - offset);
      std::memset(pieces.window(), 0, piece);
      pieces.Filled(piece);
      HandOn(readers, count, pieces.window(), offset, piece);
      offset += static_cast<int64_t>(piece);
      continue;
    }
    int64_t stop = ask_for_holes && data.stop < size ? data.stop : size;
    std::size_t wanted = AtMostWindow(stop - offset);
    std::size_t got = file.ReadAt(offset, pieces.window(), wanted);
    pieces.Filled(got);
    if (got > 0) HandOn(readers, count, pieces.window(), offset, got);
    offset += static_cast<int64_t>(got);
    if (got < wanted) return false;  // the file ends early, or a read failed
  }
  return true;
}
