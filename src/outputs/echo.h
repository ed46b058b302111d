// The console echo: one line on standard output for every found file that
// deviates from what is expected of it, in report order, and with a path
// list loaded one for every missing entry.
#pragma once

#include <cstdio>

#include "judge/judge.h"
#include "records/settings.h"

class Workers;

// Writes the echo of `audit` into `out`, its lines rendered in chunks on
// `workers` and written in order; dates in the settings' format.
void WriteEchoTo(const Audit& audit, const Settings& settings, FILE* out,
                 Workers* workers = nullptr);
