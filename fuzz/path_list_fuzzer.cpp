// The path-list reader on the bytes of a whole list (a marker line put
// before them: the first byte chooses version 2 or 3), and its parts: every
// entry line it accepts is written back the same, and field text
// round-trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "inputs/path_list_reader.h"
#include "records/path_list_entry.h"
#include "records/store.h"
#include "text_files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every entry has a path and a padded version.
void CheckEntries(const RecordStore& store) {
  for (ReferenceEntry* e = store.references.first; e != nullptr; e = e->next) {
    Check(e->listed != nullptr);
    Check(!e->listed->path.empty());
    Check(std::memchr(e->version, '\0', sizeof e->version) == e->version + 4);
    Check(std::memchr(e->product, '\0', sizeof e->product) != nullptr);
  }
}

// An accepted line, written back and read again, gives the same entry line.
void CheckLines(std::string_view text, int version) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    PathListEntry entry, again;
    std::string why;
    if (!ParseEntryLine(line, entry, why, version)) continue;
    std::string written = EntryLine(entry, version);
    Check(ParseEntryLine(std::string_view(written).substr(0, written.size() - 1), again, why,
                         version));
    Check(EntryLine(again, version) == written);
  }
}

void CheckText(std::string_view bytes) {
  std::string back;
  Check(Unescaped(Escaped(bytes), back));
  Check(back == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int version = (data[0] & 1) != 0 ? 3 : 2;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  RecordStore store;
  std::string said;
  const char* marker = version == 3 ? kPathListMarker3 : kPathListMarker;
  ReadPathListText(std::string(marker) + "\n" + std::string(bytes), "FUZZ.QLN", store, said);
  CheckEntries(store);
  CheckLines(bytes, version);
  CheckText(bytes);
  return 0;
}
