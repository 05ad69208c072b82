/*
 * Reads a number in two passes: a scan checks the whole text against the accepted grammar, then
 * from_chars converts the part after the sign. The scan keeps the mantissa's end and the exponent
 * so that, when the conversion is out of range, decimal_magnitude can tell a number too large,
 * which is refused, from one too small, which becomes zero.
 */
#include "finance_lib/common/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the value of a valid decimal text lies: the power of ten just above its first
// significant digit. Used only to tell an overflow from an underflow.
std::int64_t decimal_magnitude(std::string_view digits_and_point, std::int64_t exponent) {
  std::size_t point = digits_and_point.find('.');
  if (point == std::string_view::npos) point = digits_and_point.size();
  for (std::size_t k = 0; k < digits_and_point.size(); ++k) {
    char c = digits_and_point[k];
    if (c != '0' && c != '.') {
      auto pos = static_cast<std::int64_t>(k);
      auto p = static_cast<std::int64_t>(point);
      // For "123.4" the point is at 3 and the first significant digit at 0, giving 3. For "0.05"
      // they are at 1 and 3, and the added 1 makes up for the point itself, giving -1.
      return exponent + (k < point ? p - pos : p - pos + 1);
    }
  }
  return 0;
}

}  // namespace

std::optional<double> read_decimal(std::string_view s, WhiteSpace space) {
  std::size_t i = skip_white_space(s, 0, space);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t start = i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::size_t mantissa_end = i;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) {
      // The cap stops a long run of exponent digits from overflowing; a capped exponent is still
      // far outside a double's range.
      exponent = std::min<std::int64_t>(exponent * 10 + (s[i++] - '0'), 1'000'000'000);
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  std::size_t end = i;
  if (skip_white_space(s, end, space) != s.size()) return std::nullopt;

  double value = 0;
  // from_chars accepts no leading plus, so the sign is left out here and applied afterwards.
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value);
  if (ec == std::errc::result_out_of_range) {
    std::string_view mantissa(s.data() + start, mantissa_end - start);
    if (decimal_magnitude(mantissa, exponent) > 0) return std::nullopt;  // too large
    value = 0.0;  // too small for a double: it rounds to zero
  } else if (ec != std::errc() || ptr != s.data() + end) {
    return std::nullopt;
  }
  if (negative) value = -value;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace common
