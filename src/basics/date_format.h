// The design's date format (DATEFORMAT= of QUILLAN.INI): rendering a date as
// text, installing a new format, and the order of day, month and year in
// written dates.
#pragma once

#include <cstdint>
#include <string_view>

// A date format, default "DD.MM.YY": position 0 names the first component,
// position 3 decides between the two remaining orders, positions 2 and 5
// are the separators.
struct DateFormat {
  char text[9] = "DD.MM.YY";
};

// A rendered date: three 16-bit numbers of up to six characters each (sign
// included) and two separators.
struct DateText {
  char text[21];
  const char* c_str() const { return text; }
};

// Renders a date in the order and with the separators of `format`, each
// number as "%02d" prints it.
DateText FormatDate(const DateFormat& format, int16_t day, int16_t month, int16_t year);

// Installs the 8 characters of `value` (the text right after "DATEFORMAT=")
// as `format`, letters in upper case. Returns false, leaving the format as
// it was, when fewer than 8 characters stand before the line end.
bool InstallDateFormat(DateFormat& format, std::string_view value);

// Assigns three numbers, in the order they were written, to day, month and
// year by the order of `format`.
void AssignDate(const DateFormat& format, int16_t first, int16_t second, int16_t third,
                int16_t& day, int16_t& month, int16_t& year);
