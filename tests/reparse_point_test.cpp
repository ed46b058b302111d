// Reparse points: which tags are links, and the targets read from reparse
// data made here byte by byte, the data that does not hold together among
// them (every host reads the bytes the same way).
#include "basics/reparse_point.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void Put16(std::string& data, std::size_t value) {
  data += static_cast<char>(value & 0xFF);
  data += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& data, uint32_t value) {
  Put16(data, value & 0xFFFF);
  Put16(data, value >> 16);
}

void PutUtf16(std::string& data, const std::u16string& text) {
  for (char16_t unit : text) Put16(data, unit);
}

// The header of a point: its tag and the length of what follows.
std::string Header(uint32_t tag, std::size_t length) {
  std::string data;
  Put32(data, tag);
  Put16(data, length);
  Put16(data, 0);
  return data;
}

// A symbolic link (with its flags) or a junction: the substitute name,
// then the print name, as the system lays them out.
std::string Named(uint32_t tag, const std::u16string& substitute, const std::u16string& print) {
  std::string body;
  Put16(body, 0);
  Put16(body, substitute.size() * 2);
  Put16(body, substitute.size() * 2);
  Put16(body, print.size() * 2);
  if (tag == kReparseTagSymlink) Put32(body, 1);  // relative
  PutUtf16(body, substitute);
  PutUtf16(body, print);
  return Header(tag, body.size()) + body;
}

std::string Lx(uint32_t version, const std::string& target) {
  std::string body;
  Put32(body, version);
  body += target;
  return Header(kReparseTagLxSymlink, body.size()) + body;
}

// `data` with the 16-bit word at `at` set to `value`.
std::string With16(std::string data, std::size_t at, std::size_t value) {
  data[at] = static_cast<char>(value & 0xFF);
  data[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  return data;
}

TEST(ReparsePointTest, TypesByTheirTags) {
  const struct {
    uint32_t tag;
    EntryType type;
  } cases[] = {
      {kReparseTagSymlink, EntryType::kLink},
      {kReparseTagMountPoint, EntryType::kLink},
      {kReparseTagLxSymlink, EntryType::kLink},
      {0xA0000027, EntryType::kLink},  // another name surrogate (a container's link)
      {0, EntryType::kLink},           // no tag given
      {kReparseTagAfUnix, EntryType::kSocket},
      {kReparseTagLxFifo, EntryType::kFifo},
      {kReparseTagLxChar, EntryType::kLink},  // no numbers to give
      {kReparseTagLxBlock, EntryType::kLink},
      {kReparseTagAppExecLink, EntryType::kLink},
      {0x80000013, EntryType::kFile},  // deduplicated
      {0x80000017, EntryType::kFile},  // compressed (WOF)
      {0x9000001A, EntryType::kFile},  // in the cloud
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReparseType(c.tag), c.type) << std::hex << c.tag;
  }
}

TEST(ReparsePointTest, TargetsOfLinksAndJunctions) {
  const std::string symlink = Named(kReparseTagSymlink, u"\\??\\C:\\apps", u"C:\\apps");
  const struct {
    const char* what;
    uint32_t tag;
    std::string data;
    std::string target;
  } cases[] = {
      {"a relative link", 0, Named(kReparseTagSymlink, u"real", u"real"), "real"},
      {"the print name first", 0, symlink, "C:\\apps"},
      {"else the substitute", 0, Named(kReparseTagSymlink, u"\\??\\C:\\apps", u""),
       "\\??\\C:\\apps"},
      {"a junction", 0, Named(kReparseTagMountPoint, u"\\??\\D:\\tools\\", u"D:\\tools\\"),
       "D:\\tools\\"},
      {"a mounted volume", 0, Named(kReparseTagMountPoint, u"\\??\\Volume{0b1c}\\", u""),
       "\\??\\Volume{0b1c}\\"},
      {"UTF-8 out", 0, Named(kReparseTagSymlink, u"B\u00fccher", u""),
       "B\xc3\xbc"
       "cher"},
      {"a lone surrogate as WTF-8", 0, Named(kReparseTagSymlink, u"a\xD800", u""), "a\xed\xa0\x80"},
      {"a WSL link", 0, Lx(2, "../lib/x y"), "../lib/x y"},
      {"the data's tag counts", kReparseTagMountPoint, symlink, "C:\\apps"},
      {"bytes past the point's length ignored", 0, symlink + "\x41\x00", "C:\\apps"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReparseTarget(c.tag, c.data), c.target) << c.what;
}

// Whatever the point does not give as a name is written as its tag.
TEST(ReparsePointTest, TheTagWhereNoTargetCanBeRead) {
  const std::string symlink = Named(kReparseTagSymlink, u"\\??\\C:\\x", u"C:\\x");
  const std::size_t print_length = 8 + 6;  // the print name's length word
  const struct {
    const char* what;
    uint32_t tag;
    std::string data;
    const char* text;
  } cases[] = {
      {"no data", kReparseTagSymlink, "", "reparse:0xA000000C"},
      {"no tag either (Wine)", 0, "", "reparse:0x00000000"},
      {"a tag of another layout", 0, Header(0x8000001B, 4) + "abcd", "reparse:0x8000001B"},
      {"the header alone", 0, Header(kReparseTagSymlink, 0), "reparse:0xA000000C"},
      {"a header cut short", kReparseTagMountPoint, std::string("\x0c\x00\x00\xa0\x00", 5),
       "reparse:0xA000000C"},
      {"a length past the data", 0, With16(symlink, 4, symlink.size() - 7), "reparse:0xA000000C"},
      {"a name past the data", 0, With16(symlink, print_length, 200), "reparse:0xA000000C"},
      {"a name past the point's length", 0, With16(symlink, 4, symlink.size() - 10),
       "reparse:0xA000000C"},
      {"an odd length", 0, With16(symlink, print_length, 3), "reparse:0xA000000C"},
      {"an offset past the data", 0, With16(symlink, print_length - 2, 0xFFFF),
       "reparse:0xA000000C"},
      {"both names empty", 0, Named(kReparseTagMountPoint, u"", u""), "reparse:0xA0000003"},
      {"a WSL link of another version", 0, Lx(1, "x"), "reparse:0xA000001D"},
      {"a WSL link without a target", 0, Lx(2, ""), "reparse:0xA000001D"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReparseTarget(c.tag, c.data), c.text) << c.what;
}

}  // namespace
