#include "finance_lib/common/rounding.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(RoundHalfEven, JudgesTheExactBinaryValue) {
  struct Row {
    const char* name;
    double value;
    int decimals;
    double expected;
  };
  const Row rows[] = {
      // Binary value just below the half: down, whatever the decimal text suggests.
      {"2.675", 2.675, 2, 2.67},
      {"-2.675", -2.675, 2, -2.67},
      {"1.005", 1.005, 2, 1.0},
      {"1.015", 1.015, 2, 1.01},
      {"0.045", 0.045, 2, 0.04},
      // Exact binary ties go to the even digit.
      {"0.25", 0.25, 1, 0.2},
      {"0.75", 0.75, 1, 0.8},
      {"1.25", 1.25, 1, 1.2},
      {"1.75", 1.75, 1, 1.8},
      {"0.125", 0.125, 2, 0.12},
      {"0.375", 0.375, 2, 0.38},
      {"-0.125", -0.125, 2, -0.12},
      {"2.5", 2.5, 0, 2.0},
      {"3.5", 3.5, 0, 4.0},
      {"0.5", 0.5, 0, 0.0},
      {"1.5", 1.5, 0, 2.0},
      {"-2.5", -2.5, 0, -2.0},
      // Whole numbers, as the demo data's series are rounded.
      {"1862.5", 1862.5, 0, 1862.0},
      {"1587.5", 1587.5, 0, 1588.0},
      {"2.4", 2.4, 0, 2.0},
      {"2.6", 2.6, 0, 3.0},
      {"31000", 31000.0, 0, 31000.0},
      // Payoff months as years: remainders 3 and 9 are ties, the others are not.
      {"3/12", 3.0 / 12, 1, 0.2},
      {"9/12", 9.0 / 12, 1, 0.8},
      {"15/12", 15.0 / 12, 1, 1.2},
      {"21/12", 21.0 / 12, 1, 1.8},
      {"1/12", 1.0 / 12, 1, 0.1},
      {"4/12", 4.0 / 12, 1, 0.3},
      {"10/12", 10.0 / 12, 1, 0.8},
      {"11/12", 11.0 / 12, 1, 0.9},
      {"12/12", 12.0 / 12, 1, 1.0},
      // Money figures and magnitudes far from 1.
      {"207.7449", 207.7449, 2, 207.74},
      {"117647.725", 117647.725, 2, 117647.73},
      {"1450", 1450.0, 2, 1450.0},
      {"1e22+0.5", 1e22 + 0.5, 0, 1e22},
      {"1e300", 1e300, 2, 1e300},
      {"subnormal", 1e-320, 2, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(round_half_even(row.value, row.decimals), row.expected);
  }
}

TEST(RoundHalfEven, NegativeZeroBecomesZero) {
  EXPECT_FALSE(std::signbit(round_half_even(-0.001, 2)));
  EXPECT_FALSE(std::signbit(round_half_even(-0.0, 1)));
}

TEST(RoundHalfEven, NonFiniteComesBackUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(round_half_even(inf, 2), inf);
  EXPECT_EQ(round_half_even(-inf, 2), -inf);
  EXPECT_TRUE(std::isnan(round_half_even(std::nan(""), 2)));
}

TEST(RoundHalfEven, LargestDoubleFitsTheBuffer) {
  const double max = std::numeric_limits<double>::max();
  EXPECT_EQ(round_half_even(max, 20), max);
  EXPECT_EQ(round_half_even(-max, 20), -max);
}

}  // namespace
}  // namespace common
