// Reparse points: what each is by its tag, and the targets of links read
// from their reparse data, every length checked.
#include "basics/reparse_point.h"

#include <cstdio>

#include "basics/utf16.h"

namespace {

// The tag, the length of the data after this header, and a reserved word.
constexpr std::size_t kHeader = 8;
// After the header: the offsets and lengths of the two names, then (for a
// symbolic link) its flags, then the names themselves.
constexpr std::size_t kJunctionNames = kHeader + 8;
constexpr std::size_t kSymlinkNames = kHeader + 12;
// A WSL link: a version word (2), then its target in UTF-8.
constexpr std::size_t kLxTarget = kHeader + 4;
constexpr uint32_t kLxVersion = 2;

uint16_t Word16(std::string_view data, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}

uint32_t Word32(std::string_view data, std::size_t at) {
  return static_cast<uint32_t>(Word16(data, at)) | static_cast<uint32_t>(Word16(data, at + 2))
                                                       << 16;
}

// The name of `length` bytes at `offset` from `names` (UTF-16), as WTF-8;
// false when it does not lie within `data` or its length is odd.
bool NameAt(std::string_view data, std::size_t names, std::size_t offset, std::size_t length,
            std::string& name) {
  if (length % 2 != 0 || names + offset + length > data.size()) return false;
  std::u16string text(length / 2, u'\0');
  for (std::size_t k = 0; k < text.size(); ++k) text[k] = Word16(data, names + offset + 2 * k);
  name = Wtf8FromUtf16(text);
  return true;
}

// The target of a symbolic link or a junction whose names start at `names`:
// both names must lie within the data; the print name, else the substitute.
bool NamedTarget(std::string_view data, std::size_t names, std::string& target) {
  if (data.size() < names) return false;
  std::string substitute, print;
  if (!NameAt(data, names, Word16(data, kHeader), Word16(data, kHeader + 2), substitute) ||
      !NameAt(data, names, Word16(data, kHeader + 4), Word16(data, kHeader + 6), print)) {
    return false;
  }
  target = print.empty() ? substitute : print;
  return !target.empty();
}

bool LxTarget(std::string_view data, std::string& target) {
  if (data.size() < kLxTarget || Word32(data, kHeader) != kLxVersion) return false;
  target = data.substr(kLxTarget);
  return !target.empty();
}

// The target `data` holds for a point of the tag `tag`; false when it
// holds none this reading knows.
bool TargetIn(uint32_t tag, std::string_view data, std::string& target) {
  if (data.size() < kHeader) return false;
  const std::size_t length = Word16(data, 4);
  if (kHeader + length > data.size()) return false;
  data = data.substr(0, kHeader + length);  // what follows is not the point's
  switch (tag) {
    case kReparseTagSymlink:
      return NamedTarget(data, kSymlinkNames, target);
    case kReparseTagMountPoint:
      return NamedTarget(data, kJunctionNames, target);
    case kReparseTagLxSymlink:
      return LxTarget(data, target);
    default:
      return false;
  }
}

}  // namespace

EntryType ReparseType(uint32_t tag) {
  switch (tag) {
    case kReparseTagAfUnix:
      return EntryType::kSocket;
    case kReparseTagLxFifo:
      return EntryType::kFifo;
    case 0:
    case kReparseTagAppExecLink:
    case kReparseTagLxChar:
    case kReparseTagLxBlock:
      return EntryType::kLink;
    default:
      return (tag & kReparseNameSurrogate) != 0 ? EntryType::kLink : EntryType::kFile;
  }
}

std::string ReparseTarget(uint32_t tag, std::string_view data) {
  if (data.size() >= 4) tag = Word32(data, 0);
  std::string target;
  if (TargetIn(tag, data, target)) return target;
  char text[24];
  std::snprintf(text, sizeof text, "reparse:0x%08X", static_cast<unsigned>(tag));
  return text;
}
