// The fields of a line scanned the way scanf scans them, shared by the
// configuration reader and the product reference reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A decimal number as written: its value modulo 2^64 and whether it went
// beyond what 64 bits hold.
struct ScannedNumber {
  uint64_t low = 0;
  bool negative = false;
  bool overflow = false;
};

// The value, held at the nearest limit beyond the 64-bit range, as strtol
// holds it.
int64_t SaturatedValue(const ScannedNumber& n);
// The low 16 bits, read as a signed number.
int16_t Low16(const ScannedNumber& n);
// The value held at the nearest limit beyond the range of a signed 16-bit
// number, so that no value far out reads as one within it.
int16_t Saturated16(const ScannedNumber& n);

// Scans the fields of a line as the scanf conversions %s, %d and %ld do,
// with or without a width. White space means the characters 9 to 13 and 32.
class FieldScanner {
 public:
  static constexpr std::size_t kNoWidth = static_cast<std::size_t>(-1);

  explicit FieldScanner(std::string_view text) : text_(text) {}

  // A blank in a scanf pattern: any run of white space, also none.
  void SkipSpace();
  // %s (%Ns with a width): white space skipped, then a run of at most
  // `width` characters other than white space. False when there is none.
  bool Word(std::string& word, std::size_t width = kNoWidth);
  // %d and %ld (%Nd with a width): white space skipped, then an optional
  // sign and at least one decimal digit, at most `width` characters in all.
  bool Number(ScannedNumber& number, std::size_t width = kNoWidth);
  // A literal character of the pattern, taken as it is: a white-space one
  // matches any run of white space (also none), any other must be the next
  // character.
  bool Literal(char c);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};
