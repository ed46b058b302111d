/*
 * Scans do nothing here, and version lookups report failure.
 */
#include "survey.h"

void ScanDir(const std::string&, const std::string&) {}
void AddFile(const std::string&, const char*, int64_t, uint16_t) {}
bool GetVersion(const std::string&, int64_t, char version[5]) {
  // Callers get a terminated string even on failure.
  version[0] = '\0';
  return false;
}
