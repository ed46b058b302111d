#include "basics/text.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kTextBuffer = 65536;
constexpr char kCtrlZ = '\x1a';
}  // namespace

// ---- Names as they are shown ----

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (IsControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

namespace {

// True if every byte of `text` is printable ASCII (32 to 126): the names
// of nearly every server, which need neither a look for controls nor a
// count of characters.
bool IsPrintableAscii(std::string_view text) {
  unsigned char any_outside = 0;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    any_outside |= static_cast<unsigned char>(byte < 32 || byte > 126);
  }
  return any_outside == 0;
}

}  // namespace

bool HasTerminalControl(std::string_view text) {
  if (IsPrintableAscii(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsControlByte(c)) return true;
    if (i + 1 < text.size() && IsC1Control(c, static_cast<unsigned char>(text[i + 1]))) {
      return true;
    }
  }
  return false;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (i + 1 < name.size() && IsC1Control(c, static_cast<unsigned char>(name[i + 1]))) {
      shown += '?';
      ++i;  // the second byte of the pair
    } else {
      shown += IsControlByte(c) ? '?' : name[i];
    }
  }
  return shown;
}

const char* ShownName(const std::string& name, std::string& scratch) {
  if (!HasTerminalControl(name)) return name.c_str();
  scratch = ShownName(std::string_view(name));
  return scratch.c_str();
}

const char* ShownName(const char* name, std::string& scratch) {
  if (!HasTerminalControl(name)) return name;
  scratch = ShownName(std::string_view(name));
  return scratch.c_str();
}

std::size_t Utf8SequenceLength(std::string_view text, bool surrogates) {
  if (text.empty()) return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;                  // no overlong forms
    if (lead == 0xED && !surrogates) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 || c > 0xBF) return 0;
  }
  return length;
}

std::size_t CharacterCount(std::string_view text) {
  if (IsPrintableAscii(text)) return text.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    std::size_t length = Utf8SequenceLength(text.substr(i), true);
    i += length == 0 ? 1 : length;
  }
  return count;
}

// ---- MemoryFile ----

std::size_t MemoryFile::ReadAt(int64_t offset, void* buffer, std::size_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  std::size_t at = static_cast<std::size_t>(offset);
  std::size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
  std::memcpy(buffer, bytes_.data() + at, n);
  return n;
}

// ---- TextLines ----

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

// ---- Scanning ----

int64_t SaturatedValue(const ScannedNumber& n) {
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (n.negative) {
    if (n.overflow || n.low > kMax + 1) return INT64_MIN;
    return static_cast<int64_t>(0 - n.low);
  }
  if (n.overflow || n.low > kMax) return INT64_MAX;
  return static_cast<int64_t>(n.low);
}

int16_t Low16(const ScannedNumber& n) {
  return static_cast<int16_t>(static_cast<uint16_t>(n.negative ? 0 - n.low : n.low));
}

int16_t Saturated16(const ScannedNumber& n) {
  int64_t value = SaturatedValue(n);
  if (value < INT16_MIN) return INT16_MIN;
  if (value > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(value);
}

void FieldScanner::SkipSpace() {
  while (pos_ < text_.size() && IsAsciiSpace(text_[pos_])) ++pos_;
}

bool FieldScanner::Word(std::string& word, std::size_t width) {
  SkipSpace();
  std::size_t start = pos_;
  while (pos_ < text_.size() && pos_ - start < width && !IsAsciiSpace(text_[pos_])) ++pos_;
  word.assign(text_.substr(start, pos_ - start));
  return pos_ > start;
}

bool FieldScanner::Number(ScannedNumber& n, std::size_t width) {
  SkipSpace();
  n = ScannedNumber{};
  std::size_t start = pos_;
  if (pos_ < text_.size() && width > 0 && (text_[pos_] == '+' || text_[pos_] == '-')) {
    n.negative = text_[pos_++] == '-';
  }
  std::size_t digits = pos_;
  for (; pos_ < text_.size() && pos_ - start < width && IsAsciiDigit(text_[pos_]); ++pos_) {
    unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
    // low * 10 + digit > UINT64_MAX, without a division at every digit.
    constexpr uint64_t kMost = UINT64_MAX / 10;
    if (n.low > kMost || (n.low == kMost && digit > UINT64_MAX % 10)) n.overflow = true;
    n.low = n.low * 10 + digit;
  }
  return pos_ > digits;
}

bool FieldScanner::Literal(char c) {
  if (IsAsciiSpace(c)) {
    SkipSpace();
    return true;
  }
  if (pos_ >= text_.size() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}
