/*
 * Checks a reader that turns text into a double or an empty optional, with the caller choosing
 * which blanks may stand around the number. The rest of the text must be one plain decimal number,
 * so grouping, units, hexadecimal and the words inf and nan are refused. The two ends of the range
 * differ: a value too small for a double reads as 0, one too large is refused.
 */
#include "finance_lib/common/decimal.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using common::WhiteSpace;

TEST(ReadDecimal, Table) {
  struct Row {
    const char* name;
    std::string text;
    WhiteSpace space;
    // Empty means refused, which stays distinct from a text that reads as 0.0, such as 1e-400.
    std::optional<double> want;
  };
  const Row rows[] = {
      {"plain", "52000", WhiteSpace::ascii, 52000.0},
      {"fraction and exponent", "+1.5E+1", WhiteSpace::ascii, 15.0},
      {"negative", "-0.25", WhiteSpace::ascii, -0.25},
      {"leading point", ".5", WhiteSpace::ascii, 0.5},
      {"trailing point", "7.", WhiteSpace::ascii, 7.0},
      {"ascii white space around", " \t52\n", WhiteSpace::ascii, 52.0},
      {"no-break space is not ascii",
       "\xC2\xA0"
       "52",
       WhiteSpace::ascii, std::nullopt},
      {"no-break space is unicode",
       "\xC2\xA0"
       "52\xC2\xA0",
       WhiteSpace::unicode, 52.0},
      {"too small rounds to zero", "1e-400", WhiteSpace::ascii, 0.0},
      {"huge exponent of a tiny value", "0.0001e-99999999999", WhiteSpace::ascii, 0.0},
      {"too large", "1e999", WhiteSpace::ascii, std::nullopt},
      {"empty", "", WhiteSpace::ascii, std::nullopt},
      {"point alone", ".", WhiteSpace::ascii, std::nullopt},
      {"exponent without digits", "1e", WhiteSpace::ascii, std::nullopt},
      {"exponent alone", "e5", WhiteSpace::ascii, std::nullopt},
      {"two signs", "--1", WhiteSpace::ascii, std::nullopt},
      {"grouping", "52,000", WhiteSpace::ascii, std::nullopt},
      {"inner space", "1 000", WhiteSpace::ascii, std::nullopt},
      {"hexadecimal", "0x10", WhiteSpace::ascii, std::nullopt},
      {"inf", "inf", WhiteSpace::ascii, std::nullopt},
      {"nan", "nan", WhiteSpace::ascii, std::nullopt},
      {"trailing text", "52000 GBP", WhiteSpace::ascii, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Exact comparison works because the wanted values, such as 0.25 and 52000, have exact binary
    // forms.
    EXPECT_EQ(common::read_decimal(row.text, row.space), row.want);
  }
}

}  // namespace
