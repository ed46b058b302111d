// The survey of a whole run: every directory of the list for every ending,
// each directory listed once for all its endings, and a dot on standard
// error after every directory/ending pair. With the run's workers the files,
// and the listings of the directories ahead, are read by them, while this
// thread takes the results in exactly the order of a survey on one thread:
// the records, the dots and the order of everything are the same.
#pragma once

#include <atomic>

void SurveyAll();

// The directories the last SurveyAll() could not reach at all (their paths
// too long for the host), each named on standard error: deviations for
// --strict.
long UnreachedFolders();

// Test hook: when positive, the n-th file a worker surveys from now on fails
// as if an allocation had failed.
extern std::atomic<long> FailWorkerAllocationAt;
