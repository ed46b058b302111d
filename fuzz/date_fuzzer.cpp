// The date format: three 16-bit numbers (6 bytes), then a DATEFORMAT= value.
//
// The value is cut at its first NUL byte, as the configuration reader
// delivers lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "basics/date_format.h"

namespace {

int16_t Number(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

std::size_t TwoDigitLength(int16_t number) {
  char text[16];
  return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%02d", number));
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  int16_t day = Number(data), month = Number(data + 2), year = Number(data + 4);
  std::string_view value(reinterpret_cast<const char*>(data) + 6, size - 6);
  value = value.substr(0, value.find('\0'));
  DateFormat format;
  InstallDateFormat(format, value);
  Check(std::memchr(format.text, '\0', sizeof format.text) == format.text + 8);
  DateText text = FormatDate(format, day, month, year);
  const char* end = static_cast<const char*>(std::memchr(text.text, '\0', sizeof text.text));
  Check(end != nullptr);
  std::size_t expected = TwoDigitLength(day) + TwoDigitLength(month) + TwoDigitLength(year) + 2;
  Check(static_cast<std::size_t>(end - text.text) == expected);
  return 0;
}
