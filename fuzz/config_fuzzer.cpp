// The configuration reader on the bytes of a whole "QUILLAN.INI".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "basics/date_format.h"
#include "context.h"
#include "fuzz_host.h"
#include "inputs/config.h"
#include "survey_probe.h"
#include "text_files.h"

namespace {

// Reads the input as configuration text into a fresh Context, expands the subtrees it asks for,
// then walks the settings and lists to test what must hold for any input. A failed check aborts,
// which the fuzzer records as a crash, and unlike assert it stays active under NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// What the reader promises whatever the file holds.
void CheckState(const Context& run) {
  const DateFormat& format = run.settings.date_format;
  Check(std::memchr(format.text, '\0', sizeof format.text) != nullptr);
  Check(run.settings.page_length >= 5);
  for (ExpectedFile* our = run.store.expected.first; our != nullptr; our = our->next) {
    Check(our->name.size() <= 12);
    Check(std::memchr(our->version, '\0', sizeof our->version) != nullptr);
    // The list is in ascending order by name; equal neighbours pass.
    if (our->next != nullptr) Check(our->name <= our->next->name);
  }
  for (Dir* dir = run.store.dirs.first; dir != nullptr; dir = dir->next) {
    Check(!dir->name.empty());
  }
  for (Ext* ext = run.store.exts.first; ext != nullptr; ext = ext->next) {
    Check(ext->ending.size() < 80);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost& fuzz = InstallFuzzHost();
  Context run(fuzz.host);
  ConfigReading reading;
  ReadConfigurationText(std::string_view(reinterpret_cast<const char*>(data), size), run.store,
                        run.settings, reading);
  // Done before CheckState, so the checks see the state after expansion too.
  ExpandSubtrees(run, std::move(reading.subtrees));
  CheckState(run);
  return 0;
}
