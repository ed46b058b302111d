/*
 * Classifies the bytes of names, replaces control characters for display and measures UTF-8
 * sequences. A quick pass for printable ASCII lets HasTerminalControl and CharacterCount skip
 * their slower loops. The two-argument ShownName forms build a new string only when
 * HasTerminalControl finds something to replace, so the test and the replacement must agree on
 * what a control is.
 */
#include "basics/text.h"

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
  // Gathered over the whole text without an early exit, which keeps the loop free of branches on
  // the data.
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
    // The pair is tested before the single byte, because its two bytes together become one '?'.
    // The bound on `i + 1` keeps a lead byte at the very end from reading past the name.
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
  // The result points into `name` or `scratch`, so it holds only while that string lives
  // unchanged; a second call with the same `scratch` may overwrite the first result.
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
  // Only the second byte has a range that depends on the lead; the later ones are plain
  // continuation bytes, 0x80 to 0xBF.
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
    // A malformed byte advances by one, so the loop always ends: "A", a stray 0x80 and "B" count
    // as 3.
    std::size_t length = Utf8SequenceLength(text.substr(i), true);
    i += length == 0 ? 1 : length;
  }
  return count;
}
