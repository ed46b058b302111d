// Names between UTF-8 and UTF-16.
#include "basics/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Utf16Test, KnownNames) {
  EXPECT_EQ(Utf16FromWtf8("TOOL.EXE"), u"TOOL.EXE");
  EXPECT_EQ(Utf16FromWtf8("B\xc3\xbc"
                          "cher"),
            u"B\u00fccher");
  EXPECT_EQ(Wtf8FromUtf16(u"B\u00fccher"),
            "B\xc3\xbc"
            "cher");
  EXPECT_EQ(Wtf8FromUtf16(u"\U0001F600"), "\xf0\x9f\x98\x80");
  // An unpaired surrogate is carried as its own three bytes, and back.
  std::u16string lone = u"x";
  lone.push_back(char16_t{0xD800});
  EXPECT_EQ(Wtf8FromUtf16(lone), "x\xed\xa0\x80");
  EXPECT_EQ(Utf16FromWtf8("x\xed\xa0\x80"), lone);
  // Bytes of no well-formed sequence become U+FFFD.
  EXPECT_EQ(Utf16FromWtf8("a\xff"
                          "b"),
            u"a\ufffdb");
  EXPECT_EQ(Utf16FromWtf8("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
  EXPECT_EQ(Utf16FromWtf8("\xe2\x82"), u"\ufffd\ufffd");  // cut short
}

// Every UTF-16 name, surrogates paired or not, comes back unchanged.
TEST(Utf16Test, EveryUtf16NameComesBack) {
  std::mt19937 random(1);
  const char16_t interesting[] = {0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                                  0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (int round = 0; round < 20000; ++round) {
    std::u16string name;
    std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      name.push_back(random() % 2 ? interesting[random() % 13] : static_cast<char16_t>(random()));
    }
    ASSERT_EQ(Utf16FromWtf8(Wtf8FromUtf16(name)), name);
  }
}

}  // namespace
