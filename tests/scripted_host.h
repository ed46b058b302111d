// A substitute host for the tests and the fuzz targets: directory listings
// and files from a script where the script gives them, the real host for
// everything else (unless told otherwise), faults on cue, and a record of
// the calls. It uses no test framework, so the fuzz targets share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

class ScriptedHost : public Host {
 public:
  // ---- The script ----

  // A search of one of these patterns returns these entries, in this order.
  std::map<std::string, std::vector<DirEntry>> listings;
  // Patterns not in `listings`: when set, the entries it returns.
  std::function<std::vector<DirEntry>(const std::string& pattern, unsigned mask)> listing_of;
  // OpenBinary of one of these paths serves these bytes.
  std::map<std::string, std::string> files;
  // Paths not in `files`: when set, the file it opens (null: none).
  std::function<std::unique_ptr<BinaryFile>(const std::string& path)> file_of;
  // Whether what the script does not answer goes to the real host; without
  // it a search has no entries, a file cannot be opened, no report can be
  // created and nothing exists.
  bool real_host = true;

  // ---- Faults on cue ----

  // Called with the pattern and mask just before each search (to change a
  // folder between subtree expansion and the survey).
  std::function<void(const std::string& pattern, unsigned mask)> before_find;
  // Called with the path just before each open (to remove, shrink or swap a
  // file between its listing and its reading).
  std::function<void(const std::string& path)> before_open;
  // When set, the report holds this many bytes and fails beyond them as a
  // full disk does: it cannot be committed, an earlier report stays.
  long report_capacity = -1;
  // When set, Today() returns it.
  CalendarDate today{};

  // ---- The record ----

  std::vector<std::string> patterns;  // every search, in order
  std::vector<std::string> opened;    // every path opened, in order
  int open_searches = 0;              // searches alive now
  int most_open_searches = 0;         // the most alive at once
  long reads = 0;                     // reads of opened files
  int64_t bytes_read = 0;             // bytes those reads gave
  void ForgetCalls();

  // ---- Host ----

  std::unique_ptr<DirSearch> Find(const std::string& pattern, unsigned mask,
                                  const FolderId& expected) override;
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path) override;
  std::unique_ptr<ReportFile> CreateReport(const std::string& name) override;
  CalendarDate Today() override;
  bool Exists(const std::string& path) override;
};
