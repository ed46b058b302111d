// Characters of 7-bit ASCII as the C locale classes them, and decimal
// digits without printf: the lowest layer, shared by every reader and writer.
#pragma once

#include <cstddef>

// Character classes of the C locale on 7-bit ASCII; bytes of 128 and above
// belong to none.
inline bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A control character of 7-bit ASCII: 0 to 31 and 127.
inline bool IsControlByte(unsigned char c) { return c < 32 || c == 127; }

// A C1 control in UTF-8: U+0080 to U+009F, encoded C2 80 to C2 9F.
inline bool IsC1Control(unsigned char lead, unsigned char next) {
  return lead == 0xC2 && next >= 0x80 && next <= 0x9F;
}

// The decimal digits of `magnitude` into `out` (room for 20), last digit
// first; returns how many. The report's numbers and dates are laid out
// with it rather than with printf, a line at a time.
inline std::size_t ReversedDigits(unsigned long long magnitude, char* out) {
  std::size_t length = 0;
  do {
    out[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return length;
}
