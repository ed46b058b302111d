// The configuration reader on the bytes of a whole "QUILLAN.INI".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "basics/date.h"
#include "fuzz_host.h"
#include "inputs/config.h"
#include "records/lists.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// What the reader promises whatever the file holds.
void CheckState() {
  Check(std::memchr(DateFormat, '\0', sizeof DateFormat) != nullptr);
  Check(PageLength >= 5);
  for (ExpectedFile* our = FirstExpected; our != nullptr; our = our->next) {
    Check(our->name.size() <= 12);
    Check(std::memchr(our->version, '\0', sizeof our->version) != nullptr);
    if (our->next != nullptr) Check(our->name <= our->next->name);
  }
  for (Dir* dir = FirstDir; dir != nullptr; dir = dir->next) Check(!dir->name.empty());
  for (Ext* ext = FirstExt; ext != nullptr; ext = ext->next) Check(ext->ending.size() < 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost& host = InstallFuzzHost();  // also forgets the calls of the input before
  (void)host;
  ResetState();
  ReadIniText(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckState();
  ResetState();
  return 0;
}
