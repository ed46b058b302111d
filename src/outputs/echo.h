// The console echo: one line on standard output for every found file that
// deviates from what is expected of it.
#pragma once

#include <cstdio>
#include <string>

#include "judge/judge.h"

// The echo line of one found file, if it deviates, appended to `text`: the
// report renders it beside the file's own lines, on any thread.
void EchoLine(std::string& text, const Audit& audit, const FoundFile& f, const Verdict& verdict);
// The lines after the found files: the missing entries.
void EchoMissingLines(std::string& text, const Audit& audit);

// Writes the echo lines of `audit` into `out`, in report order.
void WriteEchoTo(const Audit& audit, FILE* out);
