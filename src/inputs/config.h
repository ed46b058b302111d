// The configuration file "QUILLAN.INI": its sections fill the store's
// directory, ending, product and expected-file lists and the settings' date
// format, page length and exclusions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "records/settings.h"
#include "records/store.h"

// What a configuration gives beyond the lists and the settings.
struct ConfigReading {
  // The directory lines that ask for their subtrees, in order, for a
  // SubtreeExpansion (expansion.h) to expand.
  std::vector<Dir*> subtrees;
  // What the reader says of its lines ("Problem with ..."), for standard
  // error.
  std::string said;
  // Why the file could not be read to its end, when a read of it failed
  // (nothing read can be trusted then).
  std::string read_error;
  // Given by the caller: the host spells paths as Windows does, for the
  // patterns of [EXCLUDE] (ReadConfiguration sets it from the host).
  bool windows_paths = false;
};

// Reads "QUILLAN.INI" from the current folder through `host`. False when it
// cannot be opened (then `failure` says whether it was for want of
// resources); true once the whole file has been read, the expected files
// sorted by name.
bool ReadConfiguration(Host& host, RecordStore& store, Settings& settings, ConfigReading& reading,
                       OpenFailure* failure = nullptr);

// Reads a configuration already open as `file` as ReadConfiguration does.
void ReadConfigurationFrom(BinaryFile& file, RecordStore& store, Settings& settings,
                           ConfigReading& reading);

// Why a [PRODUCTS] line could not hold `name` as the product it names, or
// null when it can: the line would be too long, a comment or a header.
const char* WhyNoProductLine(std::string_view name);
