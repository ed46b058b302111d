// Found entries in the order of their paths (MatchPath: the line's folder
// normalised, the names below it as found), bytes compared as unsigned
// values: the order of a path list, and of every output of an audit with a
// path list loaded. A path is never put together for the comparison: the
// folder's part is made once for each folder, and the name compared after
// it.
#pragma once

#include <cstdint>
#include <vector>

#include "records/records.h"

class Workers;

// The indexes of `files` in path order; files of one path keep the order
// they have in `files`. Sorted on `workers`.
std::vector<uint32_t> PathOrder(const std::vector<const FoundFile*>& files, Workers* workers);
