/*
 * Maps entry types to their names and back through one table indexed by the enumerator's value, so
 * both must keep the same order; an unknown name leaves `type` unchanged.
 */
#include "basics/entry_type.h"

namespace {

constexpr std::string_view kTypeNames[] = {"file",   "folder", "link", "fifo",
                                           "socket", "char",   "block"};

}  // namespace

std::string_view TypeName(EntryType type) { return kTypeNames[static_cast<int>(type)]; }

bool TypeNamed(std::string_view name, EntryType& type) {
  for (int i = 0; i < static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0]); ++i) {
    if (kTypeNames[i] == name) {
      type = static_cast<EntryType>(i);
      return true;
    }
  }
  return false;
}
