// The reader of path lists (records/path_list_entry.h): every well-formed
// entry line of a list becomes a reference entry of the store; a malformed
// line is named, with its list's name and its number, and left out.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "host/host.h"
#include "records/store.h"

// Reads the path list open as `file` (the marker line first), front to back
// in pieces, into `store`; what it says of lines left out is appended to
// `said`. Why it could not be read to its end (a read that failed), or "".
std::string ReadPathList(BinaryFile& file, const std::string& file_name, RecordStore& store,
                         std::string& said);

// ---- What loaded path lists ask of the survey ----

// The paths of the path-list entries among `head` and its followers that
// hold a digest: only those files are read in full.
std::unordered_set<std::string> PathsWithDigests(const ReferenceEntry* head);

// True if any path-list entry holds a digest or a mode.
bool NeedsDetails(const ReferenceEntry* head);
