// Dates. The order table: position 0 of DateFormat names the first
// component (D day, M month, anything else the year), position 3 decides
// between the two remaining orders; positions 2 and 5 are the separators.
#include "basics/date.h"

#include <cstring>

#include "basics/text.h"

char DateFormat[9] = "DD.MM.YY";

void ResetDateFormat() { std::memcpy(DateFormat, "DD.MM.YY", sizeof DateFormat); }

namespace {

// The components in the order they are written: indexes into
// {day, month, year}.
struct ComponentOrder {
  int at[3];
};

ComponentOrder OrderOfDateFormat() {
  constexpr int kDay = 0, kMonth = 1, kYear = 2;
  if (DateFormat[0] == 'D') {
    if (DateFormat[3] == 'Y') return {{kDay, kYear, kMonth}};
    return {{kDay, kMonth, kYear}};
  }
  if (DateFormat[0] == 'M') {
    if (DateFormat[3] == 'Y') return {{kMonth, kYear, kDay}};
    return {{kMonth, kDay, kYear}};
  }
  if (DateFormat[3] == 'D') return {{kYear, kDay, kMonth}};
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

DateText FormatDate(int16_t day, int16_t month, int16_t year) {
  DateText rendered;
  const int16_t values[3] = {day, month, year};
  ComponentOrder order = OrderOfDateFormat();
  char* out = PutTwoDigits(rendered.text, values[order.at[0]]);
  *out++ = DateFormat[2];
  out = PutTwoDigits(out, values[order.at[1]]);
  *out++ = DateFormat[5];
  out = PutTwoDigits(out, values[order.at[2]]);
  *out = '\0';
  return rendered;
}

bool InstallDateFormat(std::string_view value) {
  std::size_t length = value.find('\n');
  if (length == std::string_view::npos) length = value.size();
  if (length < 8) return false;
  for (int i = 0; i < 8; ++i) DateFormat[i] = AsciiUpper(value[i]);
  DateFormat[8] = '\0';
  return true;
}

void AssignDate(int16_t first, int16_t second, int16_t third, int16_t& day, int16_t& month,
                int16_t& year) {
  int16_t* const slots[3] = {&day, &month, &year};
  ComponentOrder order = OrderOfDateFormat();
  *slots[order.at[0]] = first;
  *slots[order.at[1]] = second;
  *slots[order.at[2]] = third;
}

uint16_t PackDate(int64_t year, int month, int day) {
  if (year < 1980) return kFirstPackedDate;
  if (year > 2107) return kLastPackedDate;
  return static_cast<uint16_t>((static_cast<int>(year - 1980) << 9) | (month << 5) | day);
}

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = FloorDiv(year, 400);
  int64_t yoe = year - era * 400;
  int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  int64_t era = FloorDiv(days, 146097);
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}
