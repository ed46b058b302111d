// The schema check of results, through the validator script.
#include "results_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "helpers.h"

namespace {

// Once set it stays set for the rest of the process.
bool missing = false;

#ifdef _WIN32
const char kNull[] = "NUL";
#else
const char kNull[] = "/dev/null";
#endif

}  // namespace

bool ValidatorMissing() { return missing; }

const char* SkipReason() { return "python3 with jsonschema (python3-jsonschema) is not installed"; }

std::string ValidateResultFiles(const std::vector<std::string>& paths, const std::string& report) {
#ifdef _WIN32
  // The POSIX build checks the same results; the validator is a POSIX
  // program here.
  (void)paths, (void)report;
  missing = true;
  return "";
#endif
  TempDir dir;
  std::string errors = dir / "errors.txt";
  std::string command = std::string("\"") + QUILLAN_PYTHON + "\" \"" + QUILLAN_SOURCE_DIR +
                        "/tests/validate_results.py\" \"" + QUILLAN_SOURCE_DIR +
                        "/doc/quillan-results.schema.json\"";
  if (!report.empty()) command += " --report \"" + report + "\"";
  for (const std::string& path : paths) command += " \"" + path + "\"";
  // Only stderr is kept, as the text of the faults; the quotes let paths contain spaces.
  command += std::string(" >") + kNull + " 2>\"" + errors + "\"";
  int status = std::system(command.c_str());
#ifndef _WIN32
  // On POSIX, system returns a wait status, from which the exit code must be taken before it is
  // compared with 77 or 127.
  if (status != -1 && WIFEXITED(status)) status = WEXITSTATUS(status);
#endif
  if (status == 0) return "";
  bool ci = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
  // 127 is what the shell returns for a command it cannot find.
  if (status == 77 || status == 127) {
    if (!ci) {
      missing = true;
      return "";
    }
    return std::string(SkipReason()) + " (CI=true: the schema check must run)";
  }
  std::string faults = ReadFileBytes(errors);
  // An empty string means success to the caller, so a failure without any message must still
  // return some text.
  return faults.empty() ? "the validator failed with status " + std::to_string(status) : faults;
}

std::string ValidateResults(const std::string& text, bool page) {
  TempDir dir;
  std::string path = dir / (page ? "results.html" : "results.jsonl");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the validator starts.
  std::ofstream(HostPath(path), std::ios::binary) << text;
  return ValidateResultFiles({path});
}
