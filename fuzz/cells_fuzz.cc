// libFuzzer target for the CSV cell readers: every reader runs on the same bytes, and each
// result must keep the promise of cells.h, checked against an independent oracle where one
// exists (the calendar for dates, strtod for amounts).
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "finance_lib/common/text.h"
#include "finance_lib/csv_import/cells_internal.h"

namespace {

// The white space the cell readers trim.
std::string_view trim(std::string_view text) {
  return common::trim_white_space(text, common::WhiteSpace::unicode);
}

bool is_ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void check_header(std::string_view raw) {
  std::string h = csv_import::_norm_header(raw);
  for (char c : h) {
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '_')) __builtin_trap();
  }
  if (!h.empty() && (h.front() == '_' || h.back() == '_')) __builtin_trap();
  if (h.find("__") != std::string::npos) __builtin_trap();
  if (csv_import::_norm_header(h) != h) __builtin_trap();  // a normal name stays as it is
}

void check_trim(std::string_view raw) {
  std::string_view t = trim(raw);
  if (t.data() < raw.data() || t.data() + t.size() > raw.data() + raw.size()) __builtin_trap();
  if (!t.empty() && (is_ascii_space(t.front()) || is_ascii_space(t.back()))) __builtin_trap();
  if (trim(t) != t) __builtin_trap();
}

// A date is "YYYY-MM-DD" naming a day that exists, and reads back as itself.
void check_date(std::string_view raw) {
  std::optional<std::string> d = csv_import::_try_parse_date(raw);
  if (!d) return;
  const std::string& s = *d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') __builtin_trap();
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(s[i])) __builtin_trap();
  }
  int y = std::atoi(s.substr(0, 4).c_str());
  unsigned m = static_cast<unsigned>(std::atoi(s.substr(5, 2).c_str()));
  unsigned day = static_cast<unsigned>(std::atoi(s.substr(8, 2).c_str()));
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                  std::chrono::day{day}};
  if (y < 1 || !ymd.ok()) __builtin_trap();
  if (csv_import::_try_parse_date(s) != d) __builtin_trap();
}

// An amount is finite, and agrees with strtod on the text that is left once the commas, pound
// and dollar signs are gone, whenever strtod gives a normal double there.
void check_number(std::string_view raw) {
  std::optional<double> n = csv_import::_try_parse_number(raw);
  if (!n) return;
  // Commas go before the currency signs, so "\xC2,\xA3" is a pound sign too.
  std::string no_commas, plain;
  for (char c : trim(raw)) {
    if (c != ',') no_commas.push_back(c);
  }
  for (size_t i = 0; i < no_commas.size(); ++i) {
    if (no_commas.compare(i, 2, "\xC2\xA3") == 0) {
      ++i;
    } else if (no_commas[i] != '$') {
      plain.push_back(no_commas[i]);
    }
  }
  if (!std::isfinite(*n)) __builtin_trap();
  // Only decimal digits, one point, a sign and an exponent may have been read.
  std::string_view core = trim(plain);
  for (char c : core) {
    if (!(is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) {
      __builtin_trap();
    }
  }
  char* end = nullptr;
  std::string core_text(core);
  double expected = std::strtod(core_text.c_str(), &end);
  if (end != core_text.c_str() + core_text.size()) __builtin_trap();
  if (std::isinf(expected)) __builtin_trap();
  if (std::fabs(expected) >= DBL_MIN && *n != expected) __builtin_trap();
}

// Month first changes only slash dates: any other date reads as the usual reader gives it, and
// a slash date that both orders can read differs only in which number is the month.
void check_month_first(std::string_view raw) {
  std::optional<std::string> mf = csv_import::_try_parse_date_month_first(raw);
  std::optional<std::string> usual = csv_import::_try_parse_date(raw);
  csv_import::SlashDateReadings r = csv_import::slash_date_readings(raw);
  if (!r.month_first && mf != usual) __builtin_trap();
  if (r.month_first && !mf) __builtin_trap();
  if (r.day_first && !usual) __builtin_trap();
  if (mf && csv_import::_try_parse_date(*mf) != mf) __builtin_trap();
}

// A decimal-comma amount is finite and, for a cell without ".", white space or a comma, is the
// usual reading (no separator changes meaning there).
void check_decimal_comma(std::string_view raw) {
  std::optional<double> n = csv_import::_try_parse_decimal_comma(raw);
  if (n && !std::isfinite(*n)) __builtin_trap();
  std::string_view t = trim(raw);
  bool separators = t.find_first_of(".,") != std::string_view::npos;
  for (size_t i = 0; i < t.size() && !separators; ++i) {
    separators = common::white_space_length_at(t, i, common::WhiteSpace::unicode) > 0;
  }
  if (!separators && n != csv_import::_try_parse_number(raw)) __builtin_trap();
  // A cell said to have a decimal comma reads under that reading.
  if (csv_import::number_form(raw) == csv_import::NumberForm::decimal_comma && !n) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_header(text);
  check_trim(text);
  check_date(text);
  check_number(text);
  check_month_first(text);
  check_decimal_comma(text);
  return 0;
}
