#include <array>
#include <string>

#include "finance_lib/common/decimal.h"
#include "finance_lib/common/text.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/statements/text_internal.h"

namespace statements::detail {

namespace {

// Windows-1252's 0x80 to 0x9F; the five it leaves unused keep their Latin-1 code points.
constexpr std::array<char32_t, 32> HIGH_CONTROLS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string from_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      append_utf8(out, HIGH_CONTROLS[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

std::optional<std::string> checked_utf8(std::string_view bytes) {
  if (!common::is_utf8(bytes)) return std::nullopt;
  return std::string(without_bom(bytes));
}

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  return text;
}

std::optional<double> read_amount(std::string_view text) {
  // Separators are settled here; the number itself is read as every other decimal is.
  const bool point = text.find('.') != std::string_view::npos;
  std::string plain;
  std::size_t commas = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') continue;
    if (ch == ',') {
      // A comma before a point groups thousands; alone, it is the decimal point.
      if (point) continue;
      if (++commas > 1) return std::nullopt;
      ch = '.';
    }
    plain.push_back(ch);
  }
  return common::read_decimal(plain, common::WhiteSpace::ascii);
}

}  // namespace statements::detail
