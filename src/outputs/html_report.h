// The results as one self-contained page (--html FILE): the summary and the
// deviations as plain HTML, the results themselves as JSON Lines in a data
// block, and the one constant script (src/html) that shows every file in a
// table to filter and sort. Nothing from the results ever becomes markup:
// names are written as escaped text, and the data block holds JSON whose
// strings escape '<', '>' and '&'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "judge/judge.h"
#include "outputs/json_results.h"

class Workers;

// Appends `bytes` as HTML text: & < > " ' as character references, control
// characters and bytes that are not UTF-8 as U+FFFD.
void AppendHtmlText(std::string& out, std::string_view bytes);

// Writes the page of `audit` into `out`; `status` is the run's exit status.
// An audit of more than `most_entries` entries (found files and missing
// ones) gets a cut page: its data block holds only the files that are not
// ok, the missing entries and the counts, and a line at its top says so.
// The data block's lines are rendered on `workers`.
void WriteHtmlTo(const Audit& audit, const RunHeader& header, int status, int64_t most_entries,
                 FILE* out, Workers* workers = nullptr);

// `value` with a comma between each group of three digits ("200,000").
std::string GroupedNumber(int64_t value);
