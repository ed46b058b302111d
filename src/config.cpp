#include "config.h"

#include "platform.h"

void FormatDate(int16_t, int16_t, int16_t) {}
bool InstallDateFormat(std::string_view) { return false; }
void AssignDate(int16_t first, int16_t second, int16_t third, int16_t& day, int16_t& month,
                int16_t& year) {
  day = first;
  month = second;
  year = third;
}
bool ReadIni() {
  std::string bytes;
  if (!TheHost().ReadWholeFile("QUILLAN.INI", bytes)) return false;
  ReadIniText(bytes);
  return true;
}
void ReadIniText(std::string_view) {}
void AddSubDirs(Dir*) {}
