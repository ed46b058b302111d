// The names the command line gives.
#include "options.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
