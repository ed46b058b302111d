// The names the command line gives.
#include "options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

TEST(OptionsTest, DeviceNames) {
  for (const char* name : {"CON", "con", "Con.RPT", "PRN", "AUX.x", "NUL", "nul.tar.gz", "COM1",
                           "com9.dat", "LPT1", "lpt9", "CON .txt"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name :
       {"CONSOLE", "CON1", "COM0", "COM10", "LPT", "NULL.txt", "XCON", "SERVER", "", ".CON"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

TEST(OptionsTest, TagLengthKeepsCharactersWhole) {
  EXPECT_EQ(TagLength("SERVER"), 6u);
  EXPECT_EQ(TagLength("FILESERVER01"), 8u);
  EXPECT_EQ(TagLength("ABCDEFG\xc3\xa9"), 7u);
  EXPECT_EQ(TagLength("ABCDEF\xe2\x82\xac"), 6u);
  EXPECT_EQ(TagLength("ABCDE\xf0\x9f\x98\x80X"), 5u);
  EXPECT_EQ(TagLength("ABCDEFG\x80\x80"), 8u);  // no UTF-8: cut where it is
}

// The characters a host refuses, and what the message says of them.
TEST(OptionsTest, PlainNamesUnderTheRulesOfEachHost) {
  const std::string_view posix = "/\\:";
  const std::string_view windows = "/\\:*?\"<>|";
  EXPECT_EQ(RefusedNameMessage(posix), "must not contain / \\ : or control characters\n");
  EXPECT_EQ(RefusedNameMessage(windows),
            "must not contain / \\ : * ? \" < > | or control characters\n");
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"SERVER", true, true},   {"A*B", true, false},     {"A|B", true, false},
      {"a/b", false, false},    {"x\\y", false, false},   {"C:", false, false},
      {"AB\x1b", false, false}, {"AB\x7f", false, false}, {"caf\xc3\xa9", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainName(c.name, std::strlen(c.name), posix), c.posix);
    EXPECT_EQ(IsPlainName(c.name, std::strlen(c.name), windows), c.windows);
  }
  EXPECT_TRUE(IsPlainName("SERVER*", 6, windows));  // only the first `length` bytes count
}

}  // namespace
