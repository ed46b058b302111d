// Dates and times.
#include "basics/dates.h"

#include <cstdio>

#include "basics/ascii.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Exactly `count` decimal digits at `at`, moved past.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int64_t& value) {
  // The value starts afresh on each call. When a character is missing or no digit, `at` stays on
  // it and `value` holds the digits read so far, so callers give up on false.
  value = 0;
  for (std::size_t k = 0; k < count; ++k, ++at) {
    if (at >= text.size() || !IsAsciiDigit(text[at])) return false;
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

// Moves past `c` only when it stands there, which lets ParseIsoTime chain the pieces with ||.
bool Literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

// ---- The calendar ----

int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so a leap day is the last day of its year and shifts no month.
  year -= month <= 2 ? 1 : 0;
  int64_t era = FloorDiv(year, 400);
  int64_t yoe = year - era * 400;
  // (153 * m + 2) / 5 gives the days before month m, with March as 0. For 1 January 1970 the year
  // is 1969, m is 10 and doy 306; era 4 and yoe 369 make doe 135080, and 584388 + 135080 - 719468
  // = 0.
  int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  int64_t era = FloorDiv(days, 146097);
  int64_t doe = days - era * 146097;
  // Takes the leap days out before dividing by 365. Without that the last day of an era, 146096,
  // would give year 400; with it, 145999 / 365 gives 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months 10 and 11 counted from March are January and February, which belong to the next
  // calendar year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// `month` must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void UtcDate(int64_t seconds, int64_t& year, int& month, int& day) {
  // Rounding down puts second -1 on 31 December 1969; plain division would give day 0.
  CivilFromDays(FloorDiv(seconds, kSecondsPerDay), year, month, day);
}

// ---- Packed dates ----

uint16_t PackDate(int64_t year, int month, int day) {
  if (year < 1980) return kFirstPackedDate;
  if (year > 2107) return kLastPackedDate;
  // Years 1980 to 2107 give 0 to 127, which fits the seven bits. 15 March 2024 packs as 44 * 512 +
  // 3 * 32 + 15 = 22639.
  return static_cast<uint16_t>((static_cast<int>(year - 1980) << 9) | (month << 5) | day);
}

// ---- ISO 8601 ----

std::size_t FormatIsoTime(int64_t seconds, char (&text)[40]) {
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t in_day = seconds % kSecondsPerDay;  // days * 86400 may not fit
  // The remainder takes the sign of `seconds`: -1 becomes 86399, or 23:59:59 of the day FloorDiv
  // chose.
  if (in_day < 0) in_day += kSecondsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char* p = text;
  // Years beyond four digits carry a sign and at least six digits, as ParseIsoTime expects: 10000
  // is written "+010000".
  bool expanded = year < 0 || year > 9999;
  if (expanded) *p++ = year < 0 ? '-' : '+';
  char reversed[24];
  auto magnitude = static_cast<unsigned long long>(year < 0 ? -year : year);
  int count = static_cast<int>(ReversedDigits(magnitude, reversed));
  for (int i = count; i < (expanded ? 6 : 4); ++i) *p++ = '0';
  while (count > 0) *p++ = reversed[--count];
  auto two = [&p](char separator, int value) {
    *p++ = separator;
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
  };
  two('-', month);
  two('-', day);
  two('T', static_cast<int>(in_day / 3600));
  two(':', static_cast<int>(in_day / 60 % 60));
  two(':', static_cast<int>(in_day % 60));
  *p++ = 'Z';
  // No NUL is written, so callers must use the returned length.
  return static_cast<std::size_t>(p - text);
}

std::string IsoTime(int64_t seconds) {
  char text[40];
  return std::string(text, FormatIsoTime(seconds, text));
}

bool ParseIsoTime(std::string_view text, int64_t& seconds) {
  std::size_t at = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    ++at;
    std::size_t digits = 0;
    while (at + digits < text.size() && IsAsciiDigit(text[at + digits])) ++digits;
    // Twelve digits are enough for every year that 64-bit seconds can reach, and keep the day
    // arithmetic far from overflow.
    if (digits < 6 || digits > 12 || !Digits(text, at, digits, year)) return false;
    if (negative) year = -year;
  } else if (!Digits(text, at, 4, year)) {
    return false;
  }
  if (!Literal(text, at, '-') || !Digits(text, at, 2, month) || !Literal(text, at, '-') ||
      !Digits(text, at, 2, day) || !Literal(text, at, 'T') || !Digits(text, at, 2, hour) ||
      !Literal(text, at, ':') || !Digits(text, at, 2, minute) || !Literal(text, at, ':') ||
      !Digits(text, at, 2, second) || !Literal(text, at, 'Z') || at != text.size()) {
    return false;
  }
  // The month is tested first because DaysInMonth relies on it. Second 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  int64_t days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
  int64_t in_day = hour * 3600 + minute * 60 + second;
  // Before 1970 the day's seconds count back from the day after, so that
  // the first second that fits (in 292277022657 BC) is found.
  int64_t back = days < 0 ? 1 : 0;
  int64_t value = 0;
  // For 1969-12-31T23:59:59Z, days is -1 and back 1: 0 * 86400 + 86399 - 86400 = -1. `seconds` is
  // left untouched on overflow.
  if (__builtin_mul_overflow(days + back, kSecondsPerDay, &value) ||
      __builtin_add_overflow(value, in_day - back * kSecondsPerDay, &value)) {
    return false;
  }
  seconds = value;
  return true;
}

std::size_t FormatIsoDate(int64_t year, int month, int day, char (&text)[32]) {
  char* p = text;
  if (year < 0 || year > 9999) *p++ = year < 0 ? '-' : '+';
  // Signed years are padded to five digits here, not six as in FormatIsoTime.
  int digits = year >= 0 && year <= 9999 ? 4 : 5;
  auto magnitude = static_cast<unsigned long long>(year < 0 ? -year : year);
  char reversed[20];
  int count = static_cast<int>(ReversedDigits(magnitude, reversed));
  for (int i = count; i < digits; ++i) *p++ = '0';
  while (count > 0) *p++ = reversed[--count];
  *p++ = '-';
  *p++ = static_cast<char>('0' + month / 10);
  *p++ = static_cast<char>('0' + month % 10);
  *p++ = '-';
  *p++ = static_cast<char>('0' + day / 10);
  *p++ = static_cast<char>('0' + day % 10);
  return static_cast<std::size_t>(p - text);
}

std::string IsoDate(int year, int month, int day) {
  char text[32];
  return std::string(text, FormatIsoDate(year, month, day, text));
}

std::string RecordDate(int day, int month, int year) {
  if (!IsCalendarDay(day, month)) return "";
  // Record years count from 1900, so 124 is 2024.
  return IsoDate(year + 1900, month, day);
}

int64_t SecondsSince1970(const LocalTime& time) {
  int64_t days = DaysFromCivil(time.date.year, time.date.month, time.date.day);
  // Local time is ahead of UTC by the offset, hence the subtraction: 12:00 at +120 minutes is
  // 10:00 UTC.
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second -
         int64_t{time.offset_minutes} * 60;
}

std::string IsoLocalTime(const LocalTime& time) {
  std::string text = IsoDate(time.date.year, time.date.month, time.date.day);
  int offset = time.offset_minutes;
  char rest[48];
  // The sign is printed apart from the magnitude, since -30 / 60 is 0 and would lose it; -30 gives
  // "-00:30".
  std::snprintf(rest, sizeof rest, "T%02d:%02d:%02d%c%02d:%02d", time.hour, time.minute,
                time.second, offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                (offset < 0 ? -offset : offset) % 60);
  return text + rest;
}
