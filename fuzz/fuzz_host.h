// The host for the fuzz targets: the tests' scripted host with no file
// system at all. A directory search sees a small made-up tree (two
// subfolders per folder, three levels deep), so subtree expansion runs in
// memory; a file search finds nothing; OpenBinary opens the bytes of the
// current input as a file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripted_host.h"
#include "text.h"

// The made-up folder at `pattern`: ".", "..", a file, and the subfolders A
// and B above the third level.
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

struct FuzzHost {
  ScriptedHost host;
  std::string_view file;  // what OpenBinary serves, whatever the path
};

// Installs one host for the whole fuzzing run and returns it.
inline FuzzHost& InstallFuzzHost() {
  static FuzzHost fuzz;
  static bool installed = [] {
    fuzz.host.real_host = false;
    fuzz.host.listing_of = [](const std::string& pattern, unsigned mask) {
      if ((mask & kAttrDirectory) == 0) return std::vector<DirEntry>{};
      return MadeUpFolder(pattern);
    };
    fuzz.host.file_of = [](const std::string&) -> std::unique_ptr<BinaryFile> {
      return std::make_unique<MemoryFile>(fuzz.file);
    };
    SetHost(&fuzz.host);
    return true;
  }();
  (void)installed;
  fuzz.host.ForgetCalls();
  return fuzz;
}
