// Reading broker CSV cells: header names normalised for comparison, and dates and amounts in
// the styles brokers write them. Every function here is pure and never fails: a cell that
// cannot be read gives null (or the empty text for a header), and the caller decides what that
// means. Text is taken as UTF-8; whitespace means the Unicode White_Space characters.
// Internal to csv_import: both readers share these, and its tests reach them here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace csv_import {

// Lower-cased header name with every run of characters other than a-z and 0-9 replaced by one
// "_", and no "_" at either end ("No. of shares" gives "no_of_shares"; "%" gives "").
std::string _norm_header(std::string_view h);

// The date in `raw` as "YYYY-MM-DD", trying each of detail::DATE_FORMATS on the whole trimmed
// text and then on the part before its first "T" or space (so a time of day is ignored).
// Null when nothing matches or the day does not exist in the calendar.
std::optional<std::string> _try_parse_date(std::optional<std::string_view> raw);

// The finite number in `raw` after removing every ",", "£" and "$": an optional sign, digits
// with at most one decimal point, an optional exponent. Null for anything else, including
// values too large for a double.
std::optional<double> _try_parse_number(std::optional<std::string_view> raw);

namespace detail {

// The accepted date patterns, tried in this order: %Y four digits, %m and %d one or two
// digits, %b and %B English month names in any letter case, a space one or more whitespace
// characters, anything else itself. Day-first comes before month-first on purpose.
inline constexpr std::string_view DATE_FORMATS[] = {"%Y-%m-%d", "%d/%m/%Y", "%d-%m-%Y",
                                                    "%m/%d/%Y", "%d %b %Y", "%d %B %Y"};

// The date that `candidate` spells in `format` as "YYYY-MM-DD", when all of it matches.
std::optional<std::string> match_date(std::string_view candidate, std::string_view format);

}  // namespace detail

}  // namespace csv_import
