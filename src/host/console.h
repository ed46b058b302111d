// The console of a run: standard output and standard error, whether the
// run is quiet (--quiet), the progress dots, and what the survey says held
// back while the product lists are still being read (what their reader
// says comes first).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class Console {
 public:
  explicit Console(FILE* out = stdout, FILE* err = stderr) : out_(out), err_(err) {}

  // A quiet run writes no banner and no progress dots; of an audit, only
  // its change list reaches standard output.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

  // Standard output, and standard error for what is written there at once.
  FILE* Out() const { return out_; }
  FILE* Err() const { return err_; }

  // Standard output is for the results alone (--json -, --html -): from now
  // on what goes to Out() goes to standard error, and Results() is standard
  // output.
  void KeepOutputForResults() {
    results_ = out_;
    out_ = err_;
  }
  FILE* Results() const { return results_; }

  // A message on standard error, in order with the dots; held while held.
  void Say(std::string_view text);
  // One progress dot on standard error, unless the run is quiet.
  void Dot();
  // From Hold() to Release(), what Say() and Dot() write is kept, in order,
  // and written at Release(), after `first`.
  void Hold() { held_ = true; }
  void Release(std::string_view first = {});

  // True if everything written to standard output so far reached it.
  bool OutputWritten();

 private:
  FILE* out_;
  FILE* err_;
  FILE* results_ = nullptr;
  bool quiet_ = false;
  bool held_ = false;
  std::string kept_;  // while held
};
