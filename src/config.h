// The configuration file "QUILLAN.INI": its sections build the directory,
// ending, product and expected-file lists and set DateFormat and PageLength.
#pragma once

#include <functional>
#include <string_view>

// Reads "QUILLAN.INI" from the current folder through the host. False when it
// cannot be opened; true once the whole file has been read. The subtrees of
// the directory lines are expanded after the last line: `read`, when given,
// is called before that, with every line handled (the product list is whole).
bool ReadIni(const std::function<void()>& read = {});

// Handles the bytes of a configuration file as ReadIni does (everything but
// the opening).
void ReadIniText(std::string_view bytes);

// Why a [PRODUCTS] line could not hold `name` as the product it names, or
// null when it can: the line would be too long, a comment or a header.
const char* WhyNoProductLine(std::string_view name);
