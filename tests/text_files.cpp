/*
 * Feeds text at hand to the program's own readers: each helper wraps the bytes, uncopied, in a
 * MemoryFile that lives for the one call and stands where an opened file would.
 */
#include "text_files.h"

#include <cstring>

#include "inputs/path_list_reader.h"
#include "inputs/product_list.h"

std::size_t MemoryFile::ReadAt(int64_t offset, void* buffer, std::size_t count) {
  // An offset at or past the end reads 0 bytes, which also keeps the subtractions below from
  // wrapping.
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  std::size_t at = static_cast<std::size_t>(offset);
  // Comparing with the bytes left avoids a sum that could overflow: of 10 bytes, offset 8 and
  // count 5 give 2.
  std::size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
  std::memcpy(buffer, bytes_.data() + at, n);
  return n;
}

void ReadConfigurationText(std::string_view bytes, RecordStore& store, Settings& settings,
                           ConfigReading& reading) {
  MemoryFile file(bytes);
  ReadConfigurationFrom(file, store, settings, reading);
}

void ReadProductText(std::string_view bytes, const std::string& path, RecordStore& store,
                     std::string& said) {
  MemoryFile file(bytes);
  ReadOpenProductFile(file, path, store, said);
}

void ReadPathListText(std::string_view text, const std::string& file_name, RecordStore& store,
                      std::string& said) {
  MemoryFile file(text);
  ReadPathList(file, file_name, store, said);
}
