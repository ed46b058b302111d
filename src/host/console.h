// The console of a run: whether it is quiet (--quiet), and the progress
// dots on standard error that the survey writes as it goes.
#pragma once

// Makes the run quiet: no banner, no echo, no progress dots. Set once by the
// driver before the survey starts (and its workers with it).
void SetQuiet(bool quiet);
// True when the run is quiet.
bool Quiet();

// One progress dot on standard error, unless the run is quiet.
void ProgressDot();

// What the survey writes to standard error: its dots and its messages. While
// it is held (the product lists are still being read, and what their reader
// says comes first), it is kept, in order, and written when it is released.
void SurveySays(const char* text);
void HoldSurveyOutput();
void ReleaseSurveyOutput();
