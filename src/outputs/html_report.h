// The results as one self-contained page (--html FILE): the summary and the
// deviations as plain HTML, the results themselves as JSON Lines in a data
// block, and the one constant script (src/html) that shows every file in a
// table to filter and sort. Nothing from the results ever becomes markup:
// names are written as escaped text, and the data block holds JSON whose
// strings escape '<', '>' and '&'.
#pragma once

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
// The data block's lines are rendered on `workers`.
void WriteHtmlTo(const Audit& audit, const RunHeader& header, int status, FILE* out,
                 Workers* workers = nullptr);
