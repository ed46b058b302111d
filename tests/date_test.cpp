// Dates: rendering, the packed form of file dates.
#include <gtest/gtest.h>

#include <cstdio>

#include "basics/date_format.h"
#include "basics/dates.h"

namespace {

// Compares day and year rendering with printf's %02d over the whole 16-bit range, negatives
// included, then checks date packing at the limits of its year field.
TEST(DateTest, EveryNumberRendersAsPrintfDoes) {
  const DateFormat format;
  // An int16_t counter could never pass 32767 to end the loop.
  for (int n = -32768; n <= 32767; ++n) {
    int16_t value = static_cast<int16_t>(n);
    DateText text = FormatDate(format, value, 7, value);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d.07.%02d", n, n);
    ASSERT_STREQ(text.c_str(), expected);
  }
}

TEST(PackDateTest, Boundaries) {
  // Years count from 1980, so 1994 is stored as 14.
  EXPECT_EQ(PackDate(1994, 9, 5), (14 << 9) | (9 << 5) | 5);
  EXPECT_EQ(PackDate(1980, 1, 1), (0 << 9) | (1 << 5) | 1);
  // Dates out of range clamp whole, month and day too: 31 December 1979 becomes 1 January 1980.
  EXPECT_EQ(PackDate(1979, 12, 31), (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(PackDate(2107, 12, 31), (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(PackDate(2108, 1, 1), (127 << 9) | (12 << 5) | 31);
}

}  // namespace
