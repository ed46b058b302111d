// Product reference files (.QLN).
#pragma once

#include <string>
#include <string_view>

// Reads the product reference file `path` through the host and appends its
// entries to the reference-entry list. False when it cannot be opened.
bool ReadProductFile(const std::string& path);

// Handles the bytes of a product reference file as ReadProductFile does;
// `path` names the file in diagnostics.
void ReadProductText(std::string_view bytes, const std::string& path);
