// The run's settings: the server tag from the command line, what [CONFIG]
// sets, and the entries [EXCLUDE] and --exclude leave out.
#pragma once

#include <cstdint>
#include <string>

#include "basics/date_format.h"
#include "records/exclusions.h"

// The page length less 2 when the configuration sets none (a page of 65 lines).
constexpr int16_t kDefaultPageLength = 63;

struct Settings {
  std::string server_tag;                    // the first 8 characters of the server name
  int16_t page_length = kDefaultPageLength;  // the configured page length less 2
  DateFormat date_format;
  Exclusions exclusions;  // [EXCLUDE] and --exclude
};
