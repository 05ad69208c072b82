// Reading a plain decimal number from text: the one reader behind the numbers of a CSV file and
// of the stored settings.
#pragma once

#include <optional>
#include <string_view>

#include "finance_lib/common/text.h"

namespace common {

// The finite number that all of `text` spells: white space of `space` around an optional sign,
// digits with at most one decimal point (at least one digit in all) and an optional exponent.
// No hexadecimal, no "inf" or "nan", no grouping. A value too small for a double reads as 0;
// one too large, or any other text, gives nothing.
std::optional<double> read_decimal(std::string_view text, WhiteSpace space);

}  // namespace common
