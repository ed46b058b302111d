// The host for the fuzz targets: the tests' scripted host with no file
// system at all. Every folder is a small made-up one (two subfolders per
// folder, three levels deep), so subtree expansion runs in memory; a file
// of any path holds the bytes of the current input.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/text_lines.h"
#include "scripted_host.h"
#include "text_files.h"

// The made-up folder at `path`: a hidden folder, a file, and the subfolders
// A and B above the third level.
inline std::vector<ScriptedEntry> MadeUpFolder(const std::string& path) {
  std::size_t depth = 0;
  for (char c : path) depth += (c == '\\' || c == '/') ? 1 : 0;
  std::vector<ScriptedEntry> entries = {{".hidden", EntryKind::kDirectory, kAttrHidden, {}},
                                        {"F.EXE", EntryKind::kFile, 0, {}}};
  if (depth < 3) {
    entries.push_back({"A", EntryKind::kDirectory, 0, {}});
    entries.push_back({"B", EntryKind::kDirectory, 0, {}});
  }
  return entries;
}

struct FuzzHost {
  ScriptedHost host;
  std::string_view file;  // what OpenBinary serves, whatever the path
};

// The one host of the whole fuzzing run, its calls of the input before
// forgotten.
inline FuzzHost& InstallFuzzHost() {
  static FuzzHost fuzz;
  static bool installed = [] {
    fuzz.host.real_host = false;
    fuzz.host.listing_of = MadeUpFolder;
    fuzz.host.file_of = [](const std::string&) -> std::unique_ptr<BinaryFile> {
      return std::make_unique<MemoryFile>(fuzz.file);
    };
    return true;
  }();
  (void)installed;
  fuzz.host.ForgetCalls();
  return fuzz;
}
