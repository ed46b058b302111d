// Product reference files (.QLN): the design's format (two heading lines,
// then NAME SIZE D,M,YY VERSION TAG a line), or a path list
// (path_list_reader.h), told apart by the first line.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "records/store.h"

// Reads the product reference file `path` through `host` into `store`;
// what it says of its entries is appended to `said`. False when it cannot
// be opened, and then `failure` says whether it was for want of resources.
bool ReadProductFile(Host& host, const std::string& path, RecordStore& store, std::string& said,
                     OpenFailure* failure = nullptr);

// Reads a product reference file already open as `file`.
void ReadOpenProductFile(BinaryFile& file, const std::string& path, RecordStore& store,
                         std::string& said);

// True if the open file is a path list, told by its first line.
bool IsPathListFile(BinaryFile& file);
