// The check every test's JSON results go through: the schema of
// doc/quillan-results.schema.json, by python3's jsonschema (a reader that
// is not ours), through tests/validate_results.py.
#pragma once

#include <string>
#include <vector>

// Validates the results files (JSON Lines, or audit pages whose data block
// is read) and returns "" when they pass, else the validator's faults. When
// python3 or its jsonschema is missing the test is skipped, except when CI
// is set in the environment: then that is a fault too.
// With `report`, they must also list the report's files in its order with
// its verdicts.
std::string ValidateResultFiles(const std::vector<std::string>& paths,
                                const std::string& report = "");

// The same for results held in memory (`page` says they are an HTML page).
std::string ValidateResults(const std::string& text, bool page = false);

// True once a check was skipped because the validator is missing (the
// test then calls GTEST_SKIP with SkipReason()).
bool ValidatorMissing();
const char* SkipReason();
