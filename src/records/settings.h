// The run's settings: the server tag from the command line, what [CONFIG]
// sets, the entries [EXCLUDE] and --exclude leave out, and how many
// entries the page of --html lists whole.
#pragma once

#include <cstdint>
#include <string>

#include "basics/date_format.h"
#include "records/exclusions.h"

// The page length less 2 when the configuration sets none (a page of 65 lines).
constexpr int16_t kDefaultPageLength = 63;

// The most entries (found files and missing ones) a page lists whole: a
// larger audit's page lists only those that are not ok, as a browser
// cannot open a page of millions of rows. QUILLAN_PAGE_ENTRIES sets
// another, for tests.
constexpr int64_t kHtmlPageEntries = 200000;

struct Settings {
  std::string server_tag;                    // the first 8 characters of the server name
  int16_t page_length = kDefaultPageLength;  // the configured page length less 2
  DateFormat date_format;
  Exclusions exclusions;                         // [EXCLUDE] and --exclude
  int64_t html_page_entries = kHtmlPageEntries;  // the most the page of --html lists whole
};
