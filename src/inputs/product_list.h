// Product reference files (.QLN).
#pragma once

#include <string>
#include <string_view>

// Reads the product reference file `path` through the host and appends its
// entries to the reference-entry list. False when it cannot be opened.
bool ReadProductFile(const std::string& path);

// Reads a product reference file already open as `file`.
class BinaryFile;
void ReadOpenProductFile(BinaryFile& file, const std::string& path);

// True if the open file is a path list (path_list.h), told by its first line.
bool IsPathListFile(BinaryFile& file);

// Handles the bytes of a product reference file as ReadProductFile does;
// `path` names the file in diagnostics.
void ReadProductText(std::string_view bytes, const std::string& path);
