// The product reference reader on the bytes of a whole .QLN file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "inputs/product_list.h"
#include "records/store.h"
#include "text_files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every entry fits its fields; versions are always padded to 4 characters.
// (Entries of a path list hold names of any length.)
void CheckEntries(const RecordStore& store) {
  for (ReferenceEntry* akt = store.references.first; akt != nullptr; akt = akt->next) {
    Check(akt->listed != nullptr || akt->name.size() <= 12);
    Check(std::memchr(akt->version, '\0', sizeof akt->version) == akt->version + 4);
    Check(std::memchr(akt->product, '\0', sizeof akt->product) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordStore store;
  std::string said;
  ReadProductText(std::string_view(reinterpret_cast<const char*>(data), size), "FUZZ.QLN", store,
                  said);
  CheckEntries(store);
  return 0;
}
