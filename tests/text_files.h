// Helpers of the tests and fuzz targets: a file held in memory, and the
// readers of the configuration and the reference lists over text at hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "inputs/config.h"
#include "records/settings.h"
#include "records/store.h"

// A file held in memory, for parsing text that is already at hand; dated
// 1 January 1980 unless a packed date is given.
class MemoryFile : public BinaryFile {
 public:
  static constexpr uint16_t kFirstDate = (1 << 5) | 1;

  explicit MemoryFile(std::string_view bytes, uint16_t date = kFirstDate)
      : bytes_(bytes), date_(date) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override;
  FileInfo Info() override { return {static_cast<int64_t>(bytes_.size()), date_}; }

 private:
  std::string_view bytes_;
  uint16_t date_;
};

// The readers over `bytes`, as they read an open file.
void ReadConfigurationText(std::string_view bytes, RecordStore& store, Settings& settings,
                           ConfigReading& reading);
void ReadProductText(std::string_view bytes, const std::string& path, RecordStore& store,
                     std::string& said);
void ReadPathListText(std::string_view text, const std::string& file_name, RecordStore& store,
                      std::string& said);
