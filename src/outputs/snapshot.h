// Snapshots: the files found, written as a product reference list (.QLN)
// that a later audit reads back, so a known-good server becomes the
// reference for its own audits. A path list (path_list.h) holds every file;
// the design's format (--classic) leaves out what it cannot hold.
#pragma once

#include <cstdio>
#include <string>

#include "host/host.h"
#include "judge/judge.h"

enum class SnapshotResult {
  kWritten,      // NAME.QLN is complete
  kExists,       // NAME.QLN is there and may not be replaced; nothing written
  kCannotOpen,   // the file could not be created
  kCannotWrite,  // a write, the close or the rename failed; an earlier file is intact
};

struct SnapshotCounts {
  long entries = 0;   // files written as entries
  long left_out = 0;  // files the format cannot hold
};

// True if the reference list `file_name` is there already (and so needs
// --force to be replaced).
bool SnapshotExists(const std::string& file_name);

// Writes the found files of `audit` (sorted) as the reference list `file_name`
// (through a temporary file; an existing one is replaced only when
// `replace` is set) with `tag` as the product tag of every entry. Messages
// for the results other than kWritten are written here, as is one line on
// standard error for every file left out.
enum class SnapshotFormat { kPathList, kClassic };

SnapshotResult WriteSnapshot(const Audit& audit, const std::string& file_name,
                             const std::string& tag, bool replace, SnapshotCounts& counts,
                             SnapshotFormat format = SnapshotFormat::kClassic);

// Writes the found files of `audit` as a path list into `out`, sorted by
// path, with `today` as the date it was taken; digests, modes, owners and
// groups where the found files have them.
SnapshotCounts WritePathListTo(const Audit& audit, FILE* out, const std::string& tag,
                               const CalendarDate& today);

// Writes the reference list into `out`, with `today` as the date it was
// taken; `left_out` gets one line for every file the format cannot hold.
SnapshotCounts WriteSnapshotTo(const Audit& audit, FILE* out, FILE* left_out,
                               const std::string& file_name, const std::string& tag,
                               const CalendarDate& today);
