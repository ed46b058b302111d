// The configuration file "QUILLAN.INI": its sections build the directory,
// ending, product and expected-file lists and set DateFormat and PageLength.
#pragma once

#include <string_view>
#include <vector>

struct Dir;

// Reads "QUILLAN.INI" from the current folder through the host. False when it
// cannot be opened; true once the whole file has been read. The subtrees of
// the directory lines are expanded after the last line; with `deferred`,
// they are not: the lines that ask for them are left there, in order, for a
// SubtreeExpansion (subtree.h).
bool ReadIni(std::vector<Dir*>* deferred = nullptr);

// Handles the bytes of a configuration file as ReadIni does (everything but
// the opening).
void ReadIniText(std::string_view bytes);

// Why a [PRODUCTS] line could not hold `name` as the product it names, or
// null when it can: the line would be too long, a comment or a header.
const char* WhyNoProductLine(std::string_view name);
