#include "reference.h"

#include "platform.h"

bool ReadProductFile(const std::string& path) {
  std::string bytes;
  if (!TheHost().ReadWholeFile(path, bytes)) return false;
  ReadProductText(bytes, path);
  return true;
}
void ReadProductText(std::string_view, const std::string&) {}
