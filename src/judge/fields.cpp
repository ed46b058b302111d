#include "judge/fields.h"

const FieldNames kFieldNames[6] = {
    {kDiffersSize, "size", "size"},         {kDiffersDate, "date", "date"},
    {kDiffersTime, "time", "time"},         {kDiffersVersion, "version", "version"},
    {kDiffersContent, "sha256", "content"}, {kDiffersMode, "mode", "mode"},
};

std::string DifferingText(uint8_t differs) {
  std::string text;
  for (const FieldNames& names : kFieldNames) {
    if ((differs & names.field) == 0) continue;
    if (!text.empty()) text += ',';
    text += names.text;
  }
  return text;
}
