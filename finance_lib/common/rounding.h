// Decimal rounding of doubles as money and year figures are shown: to the nearest multiple of
// 10^-decimals judged on the double's exact binary value, exact ties to the even digit.
#pragma once

namespace common {

// Rounds `value` to `decimals` (0 to 20) places: 2.675 gives 2.67 (its binary value lies below
// the half), 0.25 to one place gives 0.2, 0.75 gives 0.8. The result is the double nearest the
// rounded decimal; -0 becomes 0. Infinity and NaN come back unchanged. Locale-independent.
double round_half_even(double value, int decimals);

}  // namespace common
