// Fixed-width columns: the same bytes as printf.
#include "outputs/columns.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

namespace {

TEST(ColumnsTest, AsPrintfLaysThemOut) {
  std::mt19937_64 random(3);
  const long long edges[] = {
      0,      1,       -1,       9,         10,        99999,     100000,
      999999, 1000000, 99999999, 100000000, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  for (int round = 0; round < 100000; ++round) {
    long long number =
        round < 14 ? edges[round] : static_cast<long long>(random() >> (random() % 64));
    if (round >= 14 && random() % 2) number = -number;
    std::size_t width = random() % 14;
    std::string text(random() % 16, 'n');
    std::string line = "x";
    PutLeft(line, text, width);
    PutRight(line, number, width);
    char expected[128];
    std::snprintf(expected, sizeof expected, "x%-*s%*lld", static_cast<int>(width), text.c_str(),
                  static_cast<int>(width), number);
    ASSERT_EQ(line, expected) << number << " in " << width;
  }
}

// A name is padded by characters: an ASCII name as "%-Ns" lays it out, a
// name outside ASCII to as many characters as an ASCII name of its length.
TEST(ColumnsTest, NamesArePaddedByCharacters) {
  std::mt19937_64 random(5);
  for (int round = 0; round < 10000; ++round) {
    std::size_t width = random() % 14;
    std::string text(random() % 16, static_cast<char>(' ' + random() % 95));
    std::string line = "x";
    PutNameLeft(line, text, width);
    char expected[64];
    std::snprintf(expected, sizeof expected, "x%-*s", static_cast<int>(width), text.c_str());
    ASSERT_EQ(line, expected) << text << " in " << width;
  }
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"B\xc3\xbc"
       "cher.so",
       "B\xc3\xbc"
       "cher.so   "},
      {"\xe2\x82\xac.EXE", "\xe2\x82\xac.EXE       "},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80           "},
      {"\xed\xa0\x80X", "\xed\xa0\x80X          "},  // a WTF-8 surrogate, one character
      {"\x81\x9a"
       "B.EXE",
       "\x81\x9a"
       "B.EXE     "},  // lone bytes, one each
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc",
       "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc      "},
      {"\xc3\xa4"
       "BCDEFGHIJKLM",
       "\xc3\xa4"
       "BCDEFGHIJKLM"},  // longer: whole
  };
  for (const auto& c : cases) {
    std::string line;
    PutNameLeft(line, c.name, 12);
    EXPECT_EQ(line, c.line) << c.name;
  }
}

}  // namespace
