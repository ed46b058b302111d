// The date format. The order table: position 0 names the first component
// (D day, M month, anything else the year), position 3 decides between the
// two remaining orders; positions 2 and 5 are the separators.
#include "basics/date_format.h"

#include "basics/ascii.h"

namespace {

// The components in the order they are written: indexes into
// {day, month, year}.
struct ComponentOrder {
  int at[3];
};

ComponentOrder OrderOf(const DateFormat& format) {
  constexpr int kDay = 0, kMonth = 1, kYear = 2;
  const char* f = format.text;
  if (f[0] == 'D') {
    if (f[3] == 'Y') return {{kDay, kYear, kMonth}};
    return {{kDay, kMonth, kYear}};
  }
  if (f[0] == 'M') {
    if (f[3] == 'Y') return {{kMonth, kYear, kDay}};
    return {{kMonth, kDay, kYear}};
  }
  if (f[3] == 'D') return {{kYear, kDay, kMonth}};
  return {{kYear, kMonth, kDay}};
}

// Writes `number` as "%02d" prints it (at least two characters, a sign
// included) and returns the place behind it. The report renders a date per
// line, so this avoids the printf machinery.
char* PutTwoDigits(char* out, int16_t number) {
  if (number >= 0 && number < 100) {  // nearly every day, month and year
    out[0] = static_cast<char>('0' + number / 10);
    out[1] = static_cast<char>('0' + number % 10);
    return out + 2;
  }
  unsigned magnitude =
      number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  char reversed[20];
  std::size_t length = ReversedDigits(magnitude, reversed);
  if (number < 0) {
    *out++ = '-';
  } else if (length < 2) {
    *out++ = '0';
  }
  while (length > 0) *out++ = reversed[--length];
  return out;
}

}  // namespace

DateText FormatDate(const DateFormat& format, int16_t day, int16_t month, int16_t year) {
  DateText rendered;
  const int16_t values[3] = {day, month, year};
  ComponentOrder order = OrderOf(format);
  char* out = PutTwoDigits(rendered.text, values[order.at[0]]);
  *out++ = format.text[2];
  out = PutTwoDigits(out, values[order.at[1]]);
  *out++ = format.text[5];
  out = PutTwoDigits(out, values[order.at[2]]);
  *out = '\0';
  return rendered;
}

bool InstallDateFormat(DateFormat& format, std::string_view value) {
  std::size_t length = value.find('\n');
  if (length == std::string_view::npos) length = value.size();
  if (length < 8) return false;
  for (int i = 0; i < 8; ++i) format.text[i] = AsciiUpper(value[i]);
  format.text[8] = '\0';
  return true;
}

void AssignDate(const DateFormat& format, int16_t first, int16_t second, int16_t third,
                int16_t& day, int16_t& month, int16_t& year) {
  int16_t* const slots[3] = {&day, &month, &year};
  ComponentOrder order = OrderOf(format);
  *slots[order.at[0]] = first;
  *slots[order.at[1]] = second;
  *slots[order.at[2]] = third;
}
