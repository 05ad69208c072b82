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

// The same date, but a slash date that reads month first ("03/04/2024" is 4 March) is taken
// so; any other cell is read as _try_parse_date reads it. For files written month first.
std::optional<std::string> _try_parse_date_month_first(std::optional<std::string_view> raw);

// The finite number in `raw` written with a decimal comma: white space (no-break spaces too)
// and "." are thousands separators and are deleted with "£" and "$", and "," is the decimal
// point ("1.234,50" is 1234.5). Null for anything else. For files written so.
std::optional<double> _try_parse_decimal_comma(std::optional<std::string_view> raw);

// The evidence a cell gives about how its file writes slash dates: which of the two orders
// give a real date. Both false when the cell is no slash date (a time after "T" or a space
// does not matter) or neither order gives one.
struct SlashDateReadings {
  bool day_first = false;
  bool month_first = false;
};
SlashDateReadings slash_date_readings(std::optional<std::string_view> raw);

// The evidence a cell gives about its file's decimal mark, after white space, "£" and "$" are
// removed: `decimal_comma` for a number whose one comma is followed by one, two, or four or
// more digits and nothing else ("33,9", "1.234,50"); `thousands_comma` for a point after a
// comma ("1,234.50"); `none` for anything else, including "1,234" and "1.234".
enum class NumberForm { none, decimal_comma, thousands_comma };
NumberForm number_form(std::optional<std::string_view> raw);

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
