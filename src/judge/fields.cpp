/*
 * Turns a set of difference bits into text by testing it against each row of one constant table.
 */
#include "judge/fields.h"

// Row order sets output order, whatever the bit values: `type` is bit 8 yet comes first.
const FieldName kFieldNames[16] = {
    {kDiffersType, "type"},
    {kDiffersSize, "size"},
    {kDiffersDate, "date"},
    {kDiffersTime, "mtime"},
    {kDiffersVersion, "version"},
    {kDiffersFileVersion, "file_version"},
    {kDiffersProductVersion, "product_version"},
    {kDiffersContent, "sha256"},
    {kDiffersMd5, "md5"},
    {kDiffersMode, "mode"},
    {kDiffersOwner, "owner"},
    {kDiffersGroup, "group"},
    {kDiffersTarget, "target"},
    {kDiffersDevice, "device"},
    {kDiffersPackage, "package"},
    {kDiffersPackageVersion, "package_version"},
};

std::string DifferingText(FieldSet differs) {
  std::string text;
  for (const FieldName& field : kFieldNames) {
    if ((differs & field.field) == 0) continue;
    // No comma leads or trails, and 0 gives empty text; 0x0103 gives "type,size,date".
    if (!text.empty()) text += ',';
    text += field.name;
  }
  return text;
}
