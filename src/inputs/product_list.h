// Product reference files (.QLN): the design's format (two heading lines,
// then NAME SIZE D,M,YY VERSION TAG a line), or a path list
// (path_list_reader.h), told apart by the first line.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "records/store.h"

// Reads the product reference file `path` through `host` into `store`;
// what it says of its entries is appended to `said`, and why it could not
// be read to its end (a read that failed) goes into `read_error`. False
// when it cannot be opened, and then `failure` says whether it was for want
// of resources or of the right to read it.
bool ReadProductFile(Host& host, const std::string& path, RecordStore& store, std::string& said,
                     std::string& read_error, OpenFailure* failure = nullptr);

// Reads a product reference file already open as `file`: why it could not
// be read to its end, or "".
std::string ReadOpenProductFile(BinaryFile& file, const std::string& path, RecordStore& store,
                                std::string& said);

// True if the open file is a path list, told by its first line.
bool IsPathListFile(BinaryFile& file);
// Its version, told by its first line: 2 or 3, 0 for no path list.
int PathListFileVersion(BinaryFile& file);
