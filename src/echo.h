// The console echo: one line on standard output for every found file that
// deviates from what is expected of it.
#pragma once

#include <cstdio>

#include "judge.h"

// Writes the echo lines of `audit` into `out`, in report order.
void WriteEchoTo(const Audit& audit, FILE* out);
