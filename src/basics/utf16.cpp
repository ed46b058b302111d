/*
 * Converts names between UTF-16 and WTF-8, one code point at a time. Towards WTF-8, surrogate
 * pairs are joined before PutUtf8 writes the bytes; the other way, NextCharacter decodes and
 * checks a sequence and PutUtf16 splits what does not fit one unit. Unpaired surrogates pass
 * through both directions as ordinary values below 0x10000.
 */
#include "basics/utf16.h"

namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void PutUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The 20 bits left are shared between the two units: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

// The character of the sequence at `text[i]` (advancing `i`), or U+FFFD for
// a byte that begins no well-formed sequence (advancing by one).
char32_t NextCharacter(std::string_view text, std::size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  // Leads 0x80 to 0xC1 get length 0: they are continuation bytes or could begin only overlong
  // forms. Leads above 0xF4 get 4 here and are turned away below.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  char32_t c = length == 1   ? lead
               : length == 2 ? lead & 0x1F
               : length == 3 ? lead & 0x0F
                             : lead & 0x07;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is given up, so the byte that broke the sequence is read again as a start:
      // E2 41 becomes U+FFFD and then 'A'.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms and code points beyond Unicode are not well formed.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // `kLeast` is indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused. Surrogate
  // values are let through on purpose, as WTF-8 carries them.
  if (c < kLeast[length] || c > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Both halves are used up here, `++i` stepping onto the low one: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200, which is U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    PutUtf8(out, c);
  }
  return out;
}

std::u16string Utf16FromWtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // NextCharacter moves `i` on by at least one, so the loop needs no step of its own.
  for (std::size_t i = 0; i < text.size();) PutUtf16(out, NextCharacter(text, i));
  return out;
}
