// The texts of numbers: FormatFixed's cut-off digits and rounding, FormatInteger's padding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/console.h"

namespace {

struct FixedCase {
  double value;
  int16_t width;
  int16_t decimals;
  const char* text;
};

TEST(FormatFixed, GivesTheDigitsOfItsAlgorithm) {
  const FixedCase cases[] = {
      {23.456, 3, 2, "23.46"},
      {0, 3, 2, "0.00"},
      {-0.0, 3, 2, "0.00"},  // a negative zero is no negative value
      {0.006, 3, 2, "0.01"},
      {0.004, 3, 2, "0.00"},
      {-0.004, 3, 2, "-0.00"},
      {-0.0004, 3, 2, "-0.00"},  // too small for even one kept digit
      {9.996, 3, 2, "10.00"},
      {5, 3, 1, "5.0"},
      {-12.345, 3, 1, "-12.3"},
      {2.25, 5, 1, "  2.3"},  // the half rounds away from zero
      {0.125, 3, 2, "0.13"},
      {-1.5, 3, 2, "-1.50"},
      {19.8, 3, 1, "19.8"},
      {57.142857142857, 3, 2, "57.14"},
      {999.95, 3, 1, "1000.0"},
      {12345.678, 0, 0, "12346"},
      {0.5, 0, 0, "1"},
      {0.49, 0, 0, "0"},
      {3.14159, 1, 15, "3.14159000000"},  // more than 11 decimals counts as 11
      {3.7, 1, -2, "4"},
      {123456789012345.0, 0, 2, "123456789010000.00"},  // at most 11 significant digits
      {1e20, 0, 0, "100000000000000000000"},            // no exponent form
      {0.00012345, 0, 6, "0.000123"},
      {-2500.0, 8, 1, " -2500.0"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text)
        << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(FormatFixed, KeepsAtMostElevenDigitsAndRoundsOnTheTwelfthAsCut) {
  // Twelve digits cut are 123456789014: the dropped digit is 4, so nothing rounds up, although
  // the value's thirteenth digit would make the twelfth a 5.
  EXPECT_EQ(FormatFixed(0.1234567890149, 0, 11), "0.12345678901");
  // Past the eleventh significant digit only zeros show.
  EXPECT_EQ(FormatFixed(1.23456789012345, 0, 11), "1.23456789010");
}

TEST(FormatInteger, PadsOnTheLeftAndNeverCuts) {
  const std::tuple<int32_t, int16_t, const char*> cases[] = {
      {0, 0, "0"},      {-5, 0, "-5"},   {1234, 0, "1234"},
      {42, 5, "   42"}, {-42, 2, "-42"}, {std::numeric_limits<int32_t>::min(), 0, "-2147483648"},
  };
  for (const auto& [value, width, text] : cases) {
    EXPECT_EQ(FormatInteger(value, width), text) << value;
  }
}

}  // namespace
