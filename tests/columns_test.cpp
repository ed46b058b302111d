// Fixed-width columns: the same bytes as printf.
#include "columns.h"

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

}  // namespace
