// Path lists, the second reference-list format, which holds every file a
// survey can find: its entry lines and the escaping of their text. Its
// first line is kPathListMarker; then one entry a line, sorted by path, each
// a row of fields `key=value` apart by one blank:
//
//   dir=LINE file=BELOW size=N mtime=TIME version=V product=TAG
//       [sha256=HEX] [mode=OCTAL owner=N group=N]
//
// and from version 3 on, for entries that are no files,
//
//   dir=LINE file=BELOW type=TYPE mtime=TIME product=TAG
//       [target=TEXT] [device=MAJOR,MINOR] [mode=OCTAL owner=N group=N]
//
// and for files the fields of a version resource and of the packages,
// after the product: [file_version=A.B.C.D] [product_version=A.B.C.D]
// [product_name=TEXT] [company=TEXT] [package=TEXT] [package_version=TEXT].
//
// LINE is the [DIRECTORIES] line the file's folder came from, BELOW the path
// below it (folders built by subtree expansion, then the name), both with
// '/' between their parts. Text fields are escaped so that any name a host
// allows round-trips (Escaped); TIME is UTC to the second in ISO 8601
// (IsoTime, dates.h). Lines beginning with '#' and empty lines are no
// entries. doc/path-list.md describes the format for its readers; the
// reader is inputs/path_list_reader.h, the writer outputs/snapshot.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basics/entry_type.h"

// The first line of a path list, and what tells the format and its version
// apart: version 2 holds files; version 3 (kPathListMarker3) holds every
// entry of a full survey, of every type.
extern const char kPathListMarker[];
extern const char kPathListMarker3[];

// The version of the path list whose start is `text` (it begins with a
// marker line): 2 or 3; 0 when it is no path list.
int PathListVersion(std::string_view text);

// True if `text` (the start of a file) begins with a marker line.
bool IsPathList(std::string_view text);

// ---- Field text ----

// `bytes` as a field's text: '\' as "\\", a blank as "\s", a tab as "\t", a
// LF as "\n", a CR as "\r", and every other control character (C0, DEL,
// C1) and every byte that is not part of well-formed UTF-8 as "\xHH".
std::string Escaped(std::string_view bytes);
// The same, appended to `out`.
void AppendEscaped(std::string& out, std::string_view bytes);

// The bytes of a field's text; false on a bad escape or a raw control
// character or blank.
bool Unescaped(std::string_view text, std::string& bytes);

// ---- Entries ----

// One entry as the format holds it. Version 3 adds the entry's type (a
// file when the line names none), a link's target and a device's numbers;
// only a file has a size, a version and a digest there.
struct PathListEntry {
  std::string line;
  std::string below;
  EntryType type = EntryType::kFile;
  int64_t size = 0;
  int64_t mtime = 0;
  std::string version;  // up to 4 characters, no trailing blanks; empty: none
  std::string product;  // up to 8 bytes
  std::string target;   // a link's
  // A file's version resource and packages (text; empty: none).
  std::string file_version;
  std::string product_version;
  std::string product_name;
  std::string company;
  std::string package;
  std::string package_version;
  bool has_device = false;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool has_digest = false;
  uint8_t digest[32] = {};
  bool has_mode = false;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The entry's line in a list of `version` (2 or 3), LF included.
std::string EntryLine(const PathListEntry& entry, int version = 2);
// The same, appended to `out`.
void AppendEntryLine(std::string& out, const PathListEntry& entry, int version = 2);

// Reads one entry line (no line end) of a list of `version`. False, with
// `why` saying what is wrong, when the line is malformed.
bool ParseEntryLine(std::string_view line, PathListEntry& entry, std::string& why, int version = 2);
