#include "outputs/columns.h"

#include "basics/text.h"

void PutLeft(std::string& line, std::string_view text, std::size_t width) {
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), ' ');
}

void PutNameLeft(std::string& line, std::string_view name, std::size_t width) {
  line.append(name);
  std::size_t characters = CharacterCount(name);
  if (characters < width) line.append(width - characters, ' ');
}

void PutRight(std::string& line, long long number, std::size_t width) {
  char digits[24];
  unsigned long long magnitude = number < 0 ? 0ull - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
  std::size_t length = ReversedDigits(magnitude, digits);
  if (number < 0) digits[length++] = '-';
  // The blanks and the digits in one step: a report puts one or two such
  // numbers on each of its lines.
  std::size_t at = line.size() + (length < width ? width - length : 0);
  line.resize(at + length, ' ');
  char* out = line.data() + at;
  while (length > 0) *out++ = digits[--length];
}
