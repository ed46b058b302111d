// Dates and times: the calendar (proleptic Gregorian, days counted from
// 1970-01-01), the packed dates a host gives file dates in, and ISO 8601
// for the results and the path lists. The design's configurable rendering
// of dates is date_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CalendarDate {
  int day = 0;
  int month = 0;
  int year = 0;  // full calendar year
};

// A local date and time with its offset from UTC.
struct LocalTime {
  CalendarDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_minutes = 0;  // local time less UTC
};

// ---- The calendar ----

// `a` / `b` rounded towards minus infinity (`b` > 0).
inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The day number of a calendar date.
int64_t DaysFromCivil(int64_t year, int month, int day);

// The calendar date of a day number.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

// The number of days in a month of a year.
int DaysInMonth(int64_t year, int month);

// The calendar date (UTC) of seconds since 1970: year, month 1-12, day 1-31.
void UtcDate(int64_t seconds, int64_t& year, int& month, int& day);

// ---- Packed dates ----

// Packs a calendar date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
// Years before 1980 give 1 January 1980, years after 2107 give 31 December
// 2107, however far (the year is wide enough for any a host can give).
uint16_t PackDate(int64_t year, int month, int day);

// The packed dates at the two ends: every time before 1980 is held at the
// first, every time after 2107 at the last.
constexpr uint16_t kFirstPackedDate = (1 << 5) | 1;
constexpr uint16_t kLastPackedDate = (127 << 9) | (12 << 5) | 31;

// ---- ISO 8601 ----

// Seconds since 1970 as "YYYY-MM-DDThh:mm:ssZ" (UTC); years outside
// 0000-9999 in the expanded form: a sign and at least six digits.
std::string IsoTime(int64_t seconds);
// The same into `text`, without a string of its own: its length.
std::size_t FormatIsoTime(int64_t seconds, char (&text)[40]);

// The seconds of such a time; false when it is not one or does not fit.
bool ParseIsoTime(std::string_view text, int64_t& seconds);

// A calendar date into `text`: four digits for the years 0000-9999, the
// expanded form (a sign and at least five digits) for the others. Its
// length.
std::size_t FormatIsoDate(int64_t year, int month, int day, char (&text)[32]);
std::string IsoDate(int year, int month, int day);

// True if a day and month could be a calendar's (a record can hold any).
inline bool IsCalendarDay(int day, int month) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// ISO 8601 for a calendar date of a record (years since 1900); "" for a day
// or month that no calendar has.
std::string RecordDate(int day, int month, int year);

// ISO 8601 for a local time with its offset, such as 2026-12-25T09:30:00+01:00.
std::string IsoLocalTime(const LocalTime& time);

// The seconds since 1970 (UTC) of a local time with its offset.
int64_t SecondsSince1970(const LocalTime& time);
