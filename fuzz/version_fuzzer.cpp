// Version extraction on the bytes of a file.
//
// The first byte of the input says how the size from the directory entry
// relates to the bytes the file holds now (the file may have shrunk or grown
// since the listing); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz_host.h"
#include "survey/entry.h"
#include "survey_probe.h"

namespace {

int64_t ListedSize(uint8_t control, int64_t actual) {
  int64_t step = control & 63;
  switch (control >> 6) {
    case 1:
      return actual + step;  // shrank a little
    case 2:
      return actual + step * 4096;  // shrank a lot
    case 3:
      return actual > step ? actual - step : 0;  // grew
    default:
      return actual;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost& host = InstallFuzzHost();  // also forgets the calls of the input before
  if (size == 0) return 0;
  host.file = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  char version[5];
  std::memset(version, 'X', sizeof version);
  if (GetVersion(host.host, "FUZZ.EXE", ListedSize(data[0], static_cast<int64_t>(size - 1)),
                 version)) {
    if (std::memchr(version, '\0', sizeof version) != version + 4) std::abort();
  }
  return 0;
}
