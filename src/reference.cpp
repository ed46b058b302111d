// Product reference files: two heading lines, then one entry per line of the
// form NAME SIZE D,M,YY VERSION TAG.
#include "reference.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "lists.h"
#include "platform.h"

namespace {

// Lines of this many characters or fewer (line end included) are no entries.
constexpr std::size_t kShortLine = 10;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the fields of an entry line the way sscanf reads them with
// "%12s %7ld %2d,%2d,%2d %4s %8s": white space is skipped before every field,
// a width counts the field's own characters (a sign included), and a word
// longer than its width goes on as the next field. Every read fails once an
// earlier one has failed, so the fields filled are always a prefix.
class EntryScanner {
 public:
  explicit EntryScanner(std::string_view text) : text_(text) {}

  // A word of at most `width` characters other than white space.
  bool Word(std::size_t width, std::string& word) {
    if (!Start()) return false;
    std::size_t begin = pos_;
    while (pos_ < text_.size() && pos_ - begin < width && !IsSpace(text_[pos_])) ++pos_;
    word.assign(text_.substr(begin, pos_ - begin));
    return Filled();
  }

  // A decimal number of at most `width` characters, sign included.
  bool Number(std::size_t width, long& value) {
    if (!Start()) return false;
    std::size_t begin = pos_;
    bool negative = false;
    if (text_[pos_] == '+' || text_[pos_] == '-') negative = text_[pos_++] == '-';
    long magnitude = 0;
    std::size_t digits = 0;
    while (pos_ < text_.size() && pos_ - begin < width && IsDigit(text_[pos_])) {
      magnitude = magnitude * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0) return Fail();
    value = negative ? -magnitude : magnitude;
    return Filled();
  }

  // The character `c`, directly at the current place.
  bool Literal(char c) {
    if (failed_ || pos_ >= text_.size() || text_[pos_] != c) return Fail();
    ++pos_;
    return true;
  }

  int filled() const { return filled_; }

 private:
  bool Start() {
    if (failed_) return false;
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    return pos_ < text_.size() || Fail();
  }
  bool Filled() {
    ++filled_;
    return true;
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int filled_ = 0;
  bool failed_ = false;
};

// Copies `word` (already no longer than the field's width) into a field.
void SetField(char* field, const std::string& word) {
  std::memcpy(field, word.data(), word.size());
  field[word.size()] = '\0';
}

// A reference line holds two digits of year; those from 0 to 79 can only
// mean 2000-2079, since surveyed files are dated from 1980 on.
int16_t ReferenceYear(long year) {
  return static_cast<int16_t>(year >= 0 && year <= 79 ? year + 100 : year);
}

// Scans one entry line into `entry` and returns the number of fields filled.
int ScanEntry(std::string_view line, AktDatei& entry) {
  EntryScanner scan(line);
  std::string word;
  long number = 0;
  if (scan.Word(12, word)) entry.name = word;
  if (scan.Number(7, number)) entry.size = number;
  if (scan.Number(2, number)) entry.day = static_cast<int16_t>(number);
  if (scan.Literal(',') && scan.Number(2, number)) entry.month = static_cast<int16_t>(number);
  if (scan.Literal(',') && scan.Number(2, number)) entry.year = ReferenceYear(number);
  if (scan.Word(4, word)) SetField(entry.version, word);
  if (scan.Word(8, word)) SetField(entry.product, word);
  return scan.filled();
}

// "?" stands for a missing version; versions are always 4 characters.
void PadVersion(char version[5]) {
  if (std::strcmp(version, "?") == 0) version[0] = '\0';
  std::size_t length = std::strlen(version);
  std::memset(version + length, ' ', 4 - length);
  version[4] = '\0';
}

void ReadEntry(std::string_view line, const std::string& path) {
  AktDatei* entry = AppendAkt();
  int filled = ScanEntry(line, *entry);
  if (filled < 6) {
    std::fprintf(stderr, "not ok: %s in file %s\n", entry->name.c_str(), path.c_str());
  }
  if (filled < 7) entry->product[0] = '\0';
  PadVersion(entry->version);
}

// Two heading lines, then the entries.
void ReadProductFrom(BinaryFile& file, const std::string& path) {
  TextLines lines(file);
  std::string line;
  for (int heading = 0; heading < 2; ++heading) lines.Next(line);
  while (lines.Next(line)) {
    if (line.size() > kShortLine) ReadEntry(line, path);
  }
}

}  // namespace

bool ReadProductFile(const std::string& path) {
  std::unique_ptr<BinaryFile> file = TheHost().OpenBinary(path);
  if (file == nullptr) return false;
  ReadProductFrom(*file, path);
  return true;
}

void ReadProductText(std::string_view bytes, const std::string& path) {
  MemoryFile file(bytes);
  ReadProductFrom(file, path);
}
