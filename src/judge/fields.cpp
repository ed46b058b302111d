#include "judge/fields.h"

const FieldName kFieldNames[11] = {
    {kDiffersType, "type"},     {kDiffersSize, "size"},       {kDiffersDate, "date"},
    {kDiffersTime, "mtime"},    {kDiffersVersion, "version"}, {kDiffersContent, "sha256"},
    {kDiffersMode, "mode"},     {kDiffersOwner, "owner"},     {kDiffersGroup, "group"},
    {kDiffersTarget, "target"}, {kDiffersDevice, "device"},
};

std::string DifferingText(FieldSet differs) {
  std::string text;
  for (const FieldName& field : kFieldNames) {
    if ((differs & field.field) == 0) continue;
    if (!text.empty()) text += ',';
    text += field.name;
  }
  return text;
}
