// A host for the fuzz targets: no file system at all. Directory searches find
// nothing, so subtree expansion stays in memory, and OpenBinary opens the
// bytes of the current input as a file.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform.h"

class MemoryFile : public BinaryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}

  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    if (offset < 0) std::abort();  // a negative position is a bug of the caller
    if (static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n = std::min(count, bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
  }

 private:
  std::string_view bytes_;
};

class EmptySearch : public DirSearch {
 public:
  bool Next(DirEntry&) override { return false; }
};

class FuzzHost : public Host {
 public:
  // The bytes OpenBinary serves, whatever the path.
  std::string_view file;

  std::unique_ptr<DirSearch> Find(const std::string&, unsigned) override {
    return std::make_unique<EmptySearch>();
  }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string&) override {
    return std::make_unique<MemoryFile>(file);
  }
  bool ReadWholeFile(const std::string&, std::string& bytes) override {
    bytes.assign(file);
    return true;
  }
  std::unique_ptr<ReportFile> CreateReport(const std::string&) override { return nullptr; }
  CalendarDate Today() override { return {5, 9, 1994}; }
};

// Installs one FuzzHost for the whole fuzzing run and returns it.
inline FuzzHost& InstallFuzzHost() {
  static FuzzHost host;
  SetHost(&host);
  return host;
}
