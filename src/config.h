// Configuration: the date format, the configuration file reader and the
// expansion of a directory into its whole subtree.
#pragma once

#include <cstdint>
#include <string_view>

#include "lists.h"

// Renders a date into DateText in the order and with the separators of
// DateFormat, each number as "%02d" prints it.
void FormatDate(int16_t day, int16_t month, int16_t year);

// Installs the 8 characters of `value` (the text right after "DATEFORMAT=")
// as the new DateFormat. Returns false, leaving the format in force, when
// fewer than 8 characters stand before the line end.
bool InstallDateFormat(std::string_view value);

// Assigns three numbers, in the order they were written, to day, month and
// year by the order of DateFormat.
void AssignDate(int16_t first, int16_t second, int16_t third, int16_t& day, int16_t& month,
                int16_t& year);

// Reads "QUILLAN.INI" from the current folder through the host. False when it
// cannot be opened; true once the whole file has been read.
bool ReadIni();

// Handles the bytes of a configuration file as ReadIni does (everything but
// the opening).
void ReadIniText(std::string_view bytes);

// Expands `dir` (already in the directory list) into its subtree: a trailing
// backslash is added to its path and one Dir per directory below it is
// appended behind it, in pre-order.
void AddSubDirs(Dir* dir);
