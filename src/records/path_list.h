// Path lists: the second reference-list format, which holds every file a
// survey can find. Its first line is kPathListMarker; then one entry a line,
// sorted by path, each a row of fields `key=value` apart by one blank:
//
//   dir=LINE file=BELOW size=N mtime=TIME version=V product=TAG
//       [sha256=HEX] [mode=OCTAL owner=N group=N]
//
// LINE is the [DIRECTORIES] line the file's folder came from, BELOW the path
// below it (folders built by subtree expansion, then the name), both with
// '/' between their parts. Text fields are escaped so that any name a host
// allows round-trips (Escaped); TIME is UTC to the second in ISO 8601
// (IsoTime). Lines beginning with '#' and empty lines are no entries.
// doc/path-list.md describes the format for its readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/host.h"
#include "records/lists.h"

// The first line of every path list, and what tells the format apart.
extern const char kPathListMarker[];

// True if `text` (the start of a file) begins with the marker line.
bool IsPathList(std::string_view text);

// ---- Paths ----

// A folder's path normalised: '\' and '/' both one separator, written '/';
// no doubled and no trailing separator (but a path of separators alone
// stays "/"). Bytes are kept as they are.
std::string NormalisedFolder(std::string_view path);

// `folder` (normalised) and `name` with one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The path of a found file as a path list holds it: the [DIRECTORIES] line
// of its folder, and the path below it.
struct PathParts {
  std::string line;
  std::string below;
};
PathParts PartsOf(const Dir& dir, std::string_view name);

// The whole path by which a found file is matched with path-list entries.
std::string MatchPath(const Dir& dir, std::string_view name);
std::string MatchPath(const FoundFile& file);

// The whole path of an entry's two parts (`below` has '/' between its
// parts, its last part a name).
std::string MatchPath(std::string_view line, std::string_view below);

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

// Seconds since 1970 as "YYYY-MM-DDThh:mm:ssZ" (UTC); years outside
// 0000-9999 in the expanded form: a sign and at least six digits.
std::string IsoTime(int64_t seconds);
// The same into `text`, without a string of its own: its length.
std::size_t FormatIsoTime(int64_t seconds, char (&text)[40]);

// The seconds of such a time; false when it is not one or does not fit.
bool ParseIsoTime(std::string_view text, int64_t& seconds);

// The calendar date (UTC) of seconds since 1970: year, month 1-12, day 1-31.
void UtcDate(int64_t seconds, int64_t& year, int& month, int& day);

// ---- Entries ----

// One entry as the format holds it.
struct PathListEntry {
  std::string line;
  std::string below;
  int64_t size = 0;
  int64_t mtime = 0;
  std::string version;  // up to 4 characters, no trailing blanks; empty: none
  std::string product;  // up to 8 bytes
  bool has_digest = false;
  uint8_t digest[32] = {};
  bool has_mode = false;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The entry's line, LF included.
std::string EntryLine(const PathListEntry& entry);
// The same, appended to `out`.
void AppendEntryLine(std::string& out, const PathListEntry& entry);

// Reads one entry line (no line end). False, with `why` saying what is
// wrong, when the line is malformed.
bool ParseEntryLine(std::string_view line, PathListEntry& entry, std::string& why);

// Reads the path list in `text` (the marker line first) and appends one
// reference entry for every well-formed entry line. A malformed line is
// reported on standard error with `file_name` and its line number, and
// skipped.
void ReadPathListText(std::string_view text, const std::string& file_name);

// The same from an open file, read front to back in pieces.
void ReadPathList(BinaryFile& file, const std::string& file_name);

// ---- What loaded path lists ask of the survey ----

// The paths of the path-list entries among `head` and its followers that
// hold a digest: only those files are read in full.
std::unordered_set<std::string> PathsWithDigests(const ReferenceEntry* head);

// True if any path-list entry holds a digest or a mode.
bool NeedsDetails(const ReferenceEntry* head);
