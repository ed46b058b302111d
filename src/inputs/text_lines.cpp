#include "inputs/text_lines.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kTextBuffer = 65536;
constexpr char kCtrlZ = '\x1a';
}  // namespace

// ---- TextLines ----

TextLines::TextLines(BinaryFile& file, std::size_t limit)
    : file_(file), limit_(limit), buffer_(kTextBuffer, '\0') {}

bool TextLines::Fill() {
  if (ended_) return false;
  length_ = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
  offset_ += static_cast<int64_t>(length_);
  pos_ = 0;
  std::string why;
  if (file_.ReadFailed(why)) length_ = 0;  // no line that a failed read cut short
  if (const void* z = std::memchr(buffer_.data(), kCtrlZ, length_)) {
    length_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
    ended_ = true;
  }
  if (length_ == 0) ended_ = true;
  return length_ > 0;
}

int TextLines::Peek() {
  if (pos_ == length_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int TextLines::Get() {
  int c = Peek();
  if (c < 0) return c;
  ++pos_;
  if (c == '\r' && Peek() == '\n') {
    ++pos_;
    return '\n';
  }
  return c;
}

bool TextLines::Failed(std::string& why) const { return file_.ReadFailed(why); }

bool TextLines::Next(std::string& piece) {
  piece.clear();
  if (Peek() < 0) return false;
  const std::size_t room = limit_ - 1;
  while (piece.size() < room && Peek() >= 0) {
    // A run of characters up to a line end, a CR, the room left in the piece
    // or the end of the buffer is taken as it stands.
    const char* begin = buffer_.data() + pos_;
    std::size_t n = std::min(room - piece.size(), length_ - pos_);
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', n));
    std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - begin) + 1 : n;
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', run));
    if (cr != nullptr) run = static_cast<std::size_t>(cr - begin);
    piece.append(begin, run);
    pos_ += run;
    if (cr != nullptr) {
      int c = Get();  // the CR, or the LF of a CR LF
      piece.push_back(static_cast<char>(c));
      if (c == '\n') break;
    } else if (lf != nullptr) {
      break;
    }
  }
  std::size_t nul = piece.find('\0');
  if (nul != std::string::npos) piece.resize(nul);
  return true;
}
