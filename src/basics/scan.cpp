/*
 * Reads fields from a text by moving one position forward, and narrows the numbers found to
 * fixed-width integers. Calls must follow the order of the fields, since each starts where the
 * last one stopped and a failed one does not put the position back. Number keeps sign, wrapped
 * magnitude and overflow apart, so that the caller can choose afterwards between clamping and
 * wrapping.
 */
#include "basics/scan.h"

#include "basics/ascii.h"

// ---- Scanning ----

int64_t SaturatedValue(const ScannedNumber& n) {
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (n.negative) {
    if (n.overflow || n.low > kMax + 1) return INT64_MIN;
    // Negated while unsigned, so that a magnitude of 2^63 gives INT64_MIN without signed overflow.
    return static_cast<int64_t>(0 - n.low);
  }
  if (n.overflow || n.low > kMax) return INT64_MAX;
  return static_cast<int64_t>(n.low);
}

int16_t Low16(const ScannedNumber& n) {
  // Overflow needs no look here, as wrapping at 2^64 leaves the low 16 bits intact: 65535 gives
  // -1, 65541 gives 5.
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
  // The sign counts towards `width` but not as a digit, so a lone "-" is consumed and still gives
  // false.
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
