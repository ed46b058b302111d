// Reading text: DOS text-mode lines in bounded memory, and the fields of a
// line scanned the way scanf scans them. Shared by the configuration reader
// and the product reference reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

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

// The length of the UTF-8 sequence at the start of `text` (1 to 4), or 0
// when no well-formed one starts there (a stray continuation byte, a
// sequence cut short, an overlong form, a value past U+10FFFF, and a
// surrogate unless `surrogates`: the encoded surrogates ED A0-BF are WTF-8,
// which Windows names may hold).
std::size_t Utf8SequenceLength(std::string_view text, bool surrogates = false);

// A control character of 7-bit ASCII: 0 to 31 and 127.
inline bool IsControlByte(unsigned char c) { return c < 32 || c == 127; }
// True if `text` holds a control character.
bool HasControl(std::string_view text);

// A C1 control in UTF-8: U+0080 to U+009F, encoded C2 80 to C2 9F.
inline bool IsC1Control(unsigned char lead, unsigned char next) {
  return lead == 0xC2 && next >= 0x80 && next <= 0x9F;
}
// True if `text` holds a character a terminal may act on: a control
// character of 7-bit ASCII or a C1 control in UTF-8.
bool HasTerminalControl(std::string_view text);

// A name as the report, the console and the messages show it: every
// control character of 7-bit ASCII and every C1 control in UTF-8 as one
// '?', so that a name can neither break the layout nor reach the terminal.
// A lone byte 0x80-0x9F stays (a letter in the DOS code pages, and nothing
// a UTF-8 terminal acts on). The name itself when it holds none, else
// `scratch` (reused from one name to the next) holding the shown text.
const char* ShownName(const std::string& name, std::string& scratch);
// The same for a field of characters (a version, a product tag).
const char* ShownName(const char* name, std::string& scratch);
// The same as a string of its own.
std::string ShownName(std::string_view name);

// The number of characters in `text` as a terminal counts them: a code
// point of valid UTF-8 (WTF-8's encoded surrogates too) counts one, and so
// does every byte that is not part of such a sequence.
std::size_t CharacterCount(std::string_view text);

// A file held in memory, for parsing text that is already at hand; dated
// 1 January 1980 unless a packed date is given.
class MemoryFile : public BinaryFile {
 public:
  static constexpr uint16_t kFirstDate = (1 << 5) | 1;

  explicit MemoryFile(std::string_view bytes, uint16_t date = kFirstDate)
      : bytes_(bytes), date_(date) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override;
  FileInfo Info() override { return {static_cast<int64_t>(bytes_.size()), date_}; }

 private:
  std::string_view bytes_;
  uint16_t date_;
};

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
  // The next piece, or false at the end of the text.
  bool Next(std::string& piece);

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
