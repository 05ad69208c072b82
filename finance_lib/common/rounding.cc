#include "finance_lib/common/rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace common {

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  decimals = std::clamp(decimals, 0, 20);
  // to_chars in fixed notation prints the exact binary value correctly rounded, ties to even,
  // without consulting the locale; reading the digits back gives the nearest double.
  char text[400];  // 309 integer digits of the largest double, sign, point and 20 decimals
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc{}) return value;
  double rounded = value;
  std::from_chars(text, written.ptr, rounded, std::chars_format::fixed);
  return rounded + 0.0;  // turns -0 into 0
}

}  // namespace common
