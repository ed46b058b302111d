// Snapshots: the files found, written as a product reference list (.QLN)
// that a later audit reads back, so a known-good server becomes the
// reference for its own audits. A path list (path_list_entry.h) holds every
// file; the design's format (--classic) leaves out what it cannot hold.
#pragma once

#include <cstdio>
#include <string>

#include "basics/dates.h"
#include "basics/paths.h"
#include "judge/judge.h"
#include "records/path_list_entry.h"
#include "records/settings.h"

class Workers;

struct SnapshotCounts {
  long entries = 0;   // files written as entries
  long left_out = 0;  // files the format cannot hold
};

// Writes the found files of `audit` as a path list into `out`, sorted by
// path, with `tag` as the product tag of every entry and `today` as the
// date it was taken; digests, modes, owners and groups where the found
// files have them; in a list of `version` 3, every entry of a full survey
// with its type (and a link's target, a device's numbers). The entry lines
// are rendered on `workers`.
SnapshotCounts WritePathListTo(const Audit& audit, FILE* out, const std::string& tag,
                               const CalendarDate& today, Workers* workers = nullptr,
                               int version = 2);

// The entry of the found entry `f` of `audit` as a path list holds it, into
// `entry`, every field set: `parts` are those of its directory (PartsOf of
// a name ""), `tag` its product tag.
void FillEntry(PathListEntry& entry, const Audit& audit, const FoundFile& f, const PathParts& parts,
               const std::string& tag);

// Writes the found files of `audit` (sorted) as a reference list of the
// design's format into `out`, with `today` (in the settings' date format)
// as the date it was taken; `left_out` gets one line for every file the
// format cannot hold, naming the list `file_name`.
SnapshotCounts WriteClassicListTo(const Audit& audit, const Settings& settings, FILE* out,
                                  FILE* left_out, const std::string& file_name,
                                  const std::string& tag, const CalendarDate& today);
