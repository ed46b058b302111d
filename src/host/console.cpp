// The console of a run.
#include "host/console.h"

#include <cstdio>
#include <string>

namespace {
bool quiet_run = false;
bool survey_held = false;
std::string survey_said;  // while held
}  // namespace

void SetQuiet(bool quiet) { quiet_run = quiet; }

bool Quiet() { return quiet_run; }

void ProgressDot() {
  if (quiet_run) return;
  if (survey_held) {
    survey_said += '.';
  } else {
    std::fputc('.', stderr);
  }
}

void SurveySays(const char* text) {
  if (survey_held) {
    survey_said += text;
  } else {
    std::fputs(text, stderr);
  }
}

void HoldSurveyOutput() { survey_held = true; }

void ReleaseSurveyOutput() {
  survey_held = false;
  std::fputs(survey_said.c_str(), stderr);
  survey_said = std::string();
}
