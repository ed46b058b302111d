// A host for the fuzz targets: no file system at all. A directory search sees
// a small made-up tree (two subfolders per folder, three levels deep), so
// subtree expansion runs in memory; a file search finds nothing; OpenBinary
// opens the bytes of the current input as a file.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"

class FuzzFile : public BinaryFile {
 public:
  explicit FuzzFile(std::string_view bytes) : bytes_(bytes) {}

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

class ListSearch : public DirSearch {
 public:
  explicit ListSearch(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
  bool Next(DirEntry& entry) override {
    if (next_ == entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }

 private:
  std::vector<DirEntry> entries_;
  std::size_t next_ = 0;
};

// The made-up folder at `pattern`: ".", "..", a hidden folder, a file, and
// the subfolders A and B above the third level.
inline std::vector<DirEntry> MadeUpFolder(const std::string& pattern) {
  std::size_t depth = 0;
  for (char c : pattern) depth += (c == '\\' || c == '/') ? 1 : 0;
  std::vector<DirEntry> entries = {{".", kAttrDirectory, 0, 0, {}},
                                   {"..", kAttrDirectory, 0, 0, {}},
                                   {"F.EXE", kAttrArchive, 0, 0, {}}};
  if (depth < 3) {
    entries.push_back({"A", kAttrDirectory, 0, 0, {}});
    entries.push_back({"B", kAttrDirectory, 0, 0, {}});
  }
  return entries;
}

class FuzzHost : public Host {
 public:
  // The bytes OpenBinary serves, whatever the path.
  std::string_view file;

  std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask,
                                  const FolderId&) override {
    if ((mask & kAttrDirectory) == 0) return std::make_unique<ListSearch>(std::vector<DirEntry>{});
    return std::make_unique<ListSearch>(MadeUpFolder(pattern));
  }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string&) override {
    return std::make_unique<FuzzFile>(file);
  }
  std::unique_ptr<ReportFile> CreateReport(const std::string&) override { return nullptr; }
  CalendarDate Today() override { return {5, 9, 1994}; }
  bool Exists(const std::string&) override { return false; }
};

// Installs one FuzzHost for the whole fuzzing run and returns it.
inline FuzzHost& InstallFuzzHost() {
  static FuzzHost host;
  SetHost(&host);
  return host;
}
