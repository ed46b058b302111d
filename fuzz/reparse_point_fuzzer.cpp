// The targets of reparse points: the input is a tag (4 bytes, little-endian)
// and the reparse data a file system would give with it.
//
// The target is never empty; data too short for a header gives the tag as
// text, and a name read from the data is never longer than the data can
// hold as UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "basics/reparse_point.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

uint32_t Word32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string TagText(uint32_t tag) {
  char text[24];
  std::snprintf(text, sizeof text, "reparse:0x%08X", static_cast<unsigned>(tag));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 4) return 0;
  const uint32_t tag = Word32(bytes);
  std::string_view data(reinterpret_cast<const char*>(bytes) + 4, size - 4);
  std::string target = ReparseTarget(tag, data);
  Check(!target.empty());
  if (data.size() < 8) {
    const uint32_t own = data.size() >= 4 ? Word32(bytes + 4) : tag;
    Check(target == TagText(own));
  } else if (target.rfind("reparse:0x", 0) != 0) {
    Check(target.size() <= data.size() * 3 / 2);
  }
  (void)ReparseType(tag);
  return 0;
}
