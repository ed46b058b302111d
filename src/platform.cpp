// Host selection and the host-independent helpers.
#include "platform.h"

#include <algorithm>
#include <cstring>

namespace {
Host* substitute = nullptr;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with one backtrack point: linear in practice, never
// exponential.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }
}  // namespace

Host& TheHost() { return substitute != nullptr ? *substitute : RealHost(); }

void SetHost(Host* host) { substitute = host; }

bool MatchPattern(std::string_view pattern, std::string_view name) {
  std::size_t size = pattern.size();
  if (size >= 2 && pattern.substr(size - 2) == ".*") {
    return Glob(pattern, name) || (!HasDot(name) && Glob(pattern.substr(0, size - 2), name));
  }
  if (size >= 1 && pattern[size - 1] == '.') {
    return !HasDot(name) && Glob(pattern.substr(0, size - 1), name);
  }
  return Glob(pattern, name);
}

uint16_t PackDate(int year, int month, int day) {
  if (year < 1980) return static_cast<uint16_t>((1 << 5) | 1);
  if (year > 2107) return static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::size_t MemoryFile::ReadAt(int64_t offset, void* buffer, std::size_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  std::size_t at = static_cast<std::size_t>(offset);
  std::size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
  std::memcpy(buffer, bytes_.data() + at, n);
  return n;
}

namespace {
constexpr std::size_t kTextBuffer = 65536;
constexpr char kCtrlZ = '\x1a';
}  // namespace

TextLines::TextLines(BinaryFile& file, std::size_t limit)
    : file_(file), limit_(limit), buffer_(kTextBuffer, '\0') {}

bool TextLines::Fill() {
  if (ended_) return false;
  length_ = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
  offset_ += static_cast<int64_t>(length_);
  pos_ = 0;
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
