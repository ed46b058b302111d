// Dates: the configured date format (DateFormat), rendering a date as
// text, installing a new format, the order of day, month and year in
// written dates, and the packed form a host gives file dates in.
#pragma once

#include <cstdint>
#include <string_view>

// The date format in force, default "DD.MM.YY": position 0 names the first
// component, position 3 decides between the two remaining orders, positions
// 2 and 5 are the separators.
extern char DateFormat[9];

// Restores the default format.
void ResetDateFormat();

// A rendered date: three 16-bit numbers of up to six characters each (sign
// included) and two separators.
struct DateText {
  char text[21];
  const char* c_str() const { return text; }
};

// Renders a date in the order and with the separators of DateFormat, each
// number as "%02d" prints it.
DateText FormatDate(int16_t day, int16_t month, int16_t year);

// Installs the 8 characters of `value` (the text right after "DATEFORMAT=")
// as the new DateFormat, letters in upper case. Returns false, leaving the
// format in force, when fewer than 8 characters stand before the line end.
bool InstallDateFormat(std::string_view value);

// Assigns three numbers, in the order they were written, to day, month and
// year by the order of DateFormat.
void AssignDate(int16_t first, int16_t second, int16_t third, int16_t& day, int16_t& month,
                int16_t& year);

// Packs a calendar date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
// Years before 1980 give 1 January 1980, years after 2107 give 31 December
// 2107, however far (the year is wide enough for any a host can give).
uint16_t PackDate(int64_t year, int month, int day);

// The packed dates at the two ends: every time before 1980 is held at the
// first, every time after 2107 at the last.
constexpr uint16_t kFirstPackedDate = (1 << 5) | 1;
constexpr uint16_t kLastPackedDate = (127 << 9) | (12 << 5) | 31;

// ---- The calendar: proleptic Gregorian, days counted from 1970-01-01 ----

// `a` / `b` rounded towards minus infinity (`b` > 0).
inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The day number of a calendar date.
int64_t DaysFromCivil(int64_t year, int month, int day);

// The calendar date of a day number.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);
