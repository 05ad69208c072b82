#include "finance_lib/csv_import/cells_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/decimal.h"
#include "finance_lib/common/text.h"

namespace csv_import {

namespace {

constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr common::WhiteSpace SPACE = common::WhiteSpace::unicode;

// Reads `min` to `max` digits at s[i] (as many as there are); gives the value or -1.
int read_digits(std::string_view s, size_t& i, size_t min, size_t max) {
  size_t start = i;
  int value = 0;
  while (i < s.size() && i - start < max && is_digit(s[i])) value = value * 10 + (s[i++] - '0');
  return i - start >= min ? value : -1;
}

// Reads an English month name at s[i], any letter case: the three-letter abbreviation when
// `full` is false, the whole name otherwise. Gives the month 1 to 12, or -1.
int read_month(std::string_view s, size_t& i, bool full) {
  for (size_t k = 0; k < MONTH_NAMES.size(); ++k) {
    std::string_view name = full ? MONTH_NAMES[k] : MONTH_NAMES[k].substr(0, 3);
    if (common::equals_ignoring_ascii_case(s.substr(i, name.size()), name)) {
      i += name.size();
      return static_cast<int>(k) + 1;
    }
  }
  return -1;
}

}  // namespace

std::string _norm_header(std::string_view h) {
  std::string out;
  out.reserve(h.size());
  bool pending_separator = false;
  for (char raw : h) {
    char c = common::ascii_lower(raw);
    if ((c >= 'a' && c <= 'z') || is_digit(c)) {
      if (pending_separator && !out.empty()) out.push_back('_');
      pending_separator = false;
      out.push_back(c);
    } else {
      pending_separator = true;
    }
  }
  return out;
}

namespace detail {

std::optional<std::string> match_date(std::string_view s, std::string_view format) {
  int year = -1, month = -1, day = -1;
  size_t i = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    char fc = format[f];
    if (fc == '%' && f + 1 < format.size()) {
      switch (format[++f]) {
        case 'Y':
          year = read_digits(s, i, 4, 4);
          if (year < 0) return std::nullopt;
          break;
        case 'm':
          month = read_digits(s, i, 1, 2);
          if (month < 1 || month > 12) return std::nullopt;
          break;
        case 'd':
          day = read_digits(s, i, 1, 2);
          if (day < 1 || day > 31) return std::nullopt;
          break;
        case 'b':
        case 'B':
          month = read_month(s, i, format[f] == 'B');
          if (month < 0) return std::nullopt;
          break;
        default:
          return std::nullopt;
      }
    } else if (fc == ' ') {
      size_t after = common::skip_white_space(s, i, SPACE);
      if (after == i) return std::nullopt;
      i = after;
    } else {
      if (i >= s.size() || s[i] != fc) return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  auto date = common::make_date(year, month, day);
  if (!date) return std::nullopt;
  return common::format_date(*date);
}

}  // namespace detail

namespace {

// The texts a date cell is tried as, in order: all of it trimmed, then the part before its
// first "T" or space. `count` is how many there are (none for an empty cell).
struct DateCandidates {
  std::string_view text[2];
  size_t count = 0;
};

DateCandidates date_candidates(std::optional<std::string_view> raw) {
  DateCandidates out;
  if (!raw) return out;
  std::string_view text = common::trim_white_space(*raw, SPACE);
  if (text.empty()) return out;
  out.text[out.count++] = text;
  // Only a capital "T" or a plain space starts a time of day.
  if (size_t cut = text.find_first_of("T "); cut != std::string_view::npos) {
    out.text[out.count++] = text.substr(0, cut);
  }
  return out;
}

constexpr std::string_view DAY_FIRST = "%d/%m/%Y";
constexpr std::string_view MONTH_FIRST = "%m/%d/%Y";

}  // namespace

std::optional<std::string> _try_parse_date(std::optional<std::string_view> raw) {
  DateCandidates candidates = date_candidates(raw);
  for (size_t c = 0; c < candidates.count; ++c) {
    for (std::string_view format : detail::DATE_FORMATS) {
      if (auto date = detail::match_date(candidates.text[c], format)) return date;
    }
  }
  return std::nullopt;
}

std::optional<std::string> _try_parse_date_month_first(std::optional<std::string_view> raw) {
  DateCandidates candidates = date_candidates(raw);
  for (size_t c = 0; c < candidates.count; ++c) {
    if (auto date = detail::match_date(candidates.text[c], MONTH_FIRST)) return date;
  }
  return _try_parse_date(raw);
}

SlashDateReadings slash_date_readings(std::optional<std::string_view> raw) {
  DateCandidates candidates = date_candidates(raw);
  for (size_t c = 0; c < candidates.count; ++c) {
    SlashDateReadings r{detail::match_date(candidates.text[c], DAY_FIRST).has_value(),
                        detail::match_date(candidates.text[c], MONTH_FIRST).has_value()};
    if (r.day_first || r.month_first) return r;
  }
  return {};
}

std::optional<double> _try_parse_number(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view trimmed = common::trim_white_space(*raw, SPACE);
  // Most cells hold nothing to remove, and are read where they are.
  if (trimmed.find_first_of(",$\xC2") == std::string_view::npos) {
    if (trimmed.empty()) return std::nullopt;
    return common::read_decimal(trimmed, SPACE);
  }
  // Commas go first, then the currency signs, so the removals compose as they read.
  std::string without_commas;
  without_commas.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != ',') without_commas.push_back(c);
  }
  std::string s;
  s.reserve(without_commas.size());
  for (size_t i = 0; i < without_commas.size(); ++i) {
    if (without_commas.compare(i, 2, "\xC2\xA3") == 0) {  // "£"
      ++i;
    } else if (without_commas[i] != '$') {
      s.push_back(without_commas[i]);
    }
  }
  if (s.empty()) return std::nullopt;
  return common::read_decimal(s, SPACE);
}

namespace {

// `text` without white space, "£" and "$"; with `and_points` also without ".".
std::string strip_number(std::string_view text, bool and_points) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = common::white_space_length_at(text, i, SPACE); n > 0) {
      i += n;
    } else if (text.compare(i, 2, "\xC2\xA3") == 0) {  // "£"
      i += 2;
    } else if (text[i] == '$' || (and_points && text[i] == '.')) {
      ++i;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace

std::optional<double> _try_parse_decimal_comma(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string s = strip_number(*raw, true);
  if (s.empty()) return std::nullopt;
  std::replace(s.begin(), s.end(), ',', '.');
  return common::read_decimal(s, SPACE);
}

NumberForm number_form(std::optional<std::string_view> raw) {
  if (!raw) return NumberForm::none;
  const std::string s = strip_number(*raw, false);
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return NumberForm::none;
  if (s.find('.', comma) != std::string::npos) return NumberForm::thousands_comma;
  // Before the comma: a sign, then digits with "." between thousands; after it, digits only.
  size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
  if (i >= comma || !is_digit(s[i])) return NumberForm::none;
  for (; i < comma; ++i) {
    if (!is_digit(s[i]) && s[i] != '.') return NumberForm::none;
  }
  const size_t decimals = s.size() - comma - 1;
  for (size_t k = comma + 1; k < s.size(); ++k) {
    if (!is_digit(s[k])) return NumberForm::none;
  }
  // Three digits after the comma read as well as an English thousands group.
  if (decimals == 0 || decimals == 3) return NumberForm::none;
  return NumberForm::decimal_comma;
}

}  // namespace csv_import
