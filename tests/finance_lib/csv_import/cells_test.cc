/*
 * Pins down how one CSV cell's text becomes a header key, a date or a number, and how a cell gives
 * evidence of the style its file is written in. The readers return an empty optional when the text
 * has no valid reading, and the tables set accepted spellings beside near misses. Two pairs belong
 * together: slash_date_readings tells which day and month orders fit, for the day-first and
 * month-first date readers, and number_form tells which comma style fits, for the plain and
 * decimal-comma number readers.
 */
#include "finance_lib/csv_import/cells_internal.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using csv_import::_norm_header;
using csv_import::_try_parse_date;
using csv_import::_try_parse_number;

// Two bytes in UTF-8, so a trim that knows only ASCII blanks would leave it in place. The tables
// put it at the ends of a cell and between a day and its month, where it has to act as a space.
const char* const NBSP = "\xC2\xA0";  // U+00A0, common in spreadsheet exports

// A run of other bytes becomes one underscore, and a run at either end vanishes: "Market Value £"
// loses its last space and sign. The accented letter is two bytes, which form one run with the
// space after them, hence caf_name. Text without a letter or digit gives an empty key.
TEST(NormHeader, KeepsOnlyLettersAndDigitsWithSingleInnerUnderscores) {
  struct Row {
    const char* raw;
    const char* expected;
  } rows[] = {
      {"  Ticker  ", "ticker"},
      {"Market Value \xC2\xA3", "market_value"},
      {"% Change", "change"},
      {"", ""},
      {"!!! ... ???", ""},
      {"No. of shares", "no_of_shares"},
      {"Price / share", "price_share"},
      {"Price/Share", "price_share"},
      {"Buy/Sell", "buy_sell"},
      {"Buy - Sell", "buy_sell"},
      {"Avg. Price (GBP)", "avg_price_gbp"},
      {"Date (UTC)", "date_utc"},
      {"Caf\xC3\xA9 Name", "caf_name"},  // letters outside a-z separate like punctuation
      {"ISIN2", "isin2"},
      {"__a__b__", "a_b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(_norm_header(row.raw), row.expected);
  }
}

// The first format that gives a real date wins: 03/04/2024 is 3 April, while 12/25/2024 has no
// month 25 and falls through to month first. After an all-digit date, a space or capital T starts
// a time that is dropped; a tab or a small t there makes the cell unreadable, and so does a time
// after a month name. Leap days follow the Gregorian rule, so 2000-02-29 exists and 1900-02-29
// doesn't.
TEST(TryParseDate, AcceptedStylesAndRejections) {
  struct Row {
    std::string raw;
    const char* expected;  // nullptr: no date
  } rows[] = {
      {"2024-03-05", "2024-03-05"},
      {"2024-3-5", "2024-03-05"},
      {"5/3/2024", "2024-03-05"},
      {"05/03/2024", "2024-03-05"},
      {"05-03-2024", "2024-03-05"},
      {"03/04/2024", "2024-04-03"},  // day first wins when both readings are possible
      {"12/25/2024", "2024-12-25"},  // month first only when day first is impossible
      {"5 Mar 2024", "2024-03-05"},
      {"5 mar 2024", "2024-03-05"},
      {"05 March 2024", "2024-03-05"},
      {"5 MARCH 2024", "2024-03-05"},
      {"5  Mar   2024", "2024-03-05"},
      {"5 May 2024", "2024-05-05"},
      {std::string("5") + NBSP + "Mar 2024", "2024-03-05"},
      {"  2024-03-05\t", "2024-03-05"},
      {std::string(NBSP) + "2024-03-05", "2024-03-05"},
      {"2024-03-05T10:30:00Z", "2024-03-05"},
      {"2024-03-05 10:30:00", "2024-03-05"},
      {"05/03/2024 10:30", "2024-03-05"},
      {"29/02/2024", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"5 Sept 2024", nullptr},
      {"05/03/24", nullptr},
      {"20240305", nullptr},
      {"2024/03/05", nullptr},
      {"5-Mar-2024", nullptr},
      {"5 Mar 2024 10:30", nullptr},
      {"2024-03-05t10:00", nullptr},
      {"2024-03-05\t10:00", nullptr},
      {"T2024-03-05", nullptr},
      {"31/02/2024", nullptr},
      {"29/02/2023", nullptr},
      {"1900-02-29", nullptr},
      {"02/31/2024", nullptr},
      {"2024-00-05", nullptr},
      {"2024-13-05", nullptr},
      {"2024-03-32", nullptr},
      {"2024-03-00", nullptr},
      {"2024-003-05", nullptr},
      {"0000-01-01", nullptr},
      {"12024-03-05", nullptr},
      {"2024-03-05x", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    auto got = _try_parse_date(row.raw);
    // An empty optional never equals a plain value, so a null pointer can't stand for "no date" in
    // the comparison and needs its own branch.
    if (row.expected) {
      EXPECT_EQ(got, row.expected);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
  EXPECT_EQ(_try_parse_date(std::nullopt), std::nullopt);
}

TEST(TryParseDate, FormatsAreTriedInOrder) {
  // Asserted, not expected, because the next lines index into the list. Swapping entries 1 and 3
  // would turn 03/04/2024 from 3 April into 4 March.
  ASSERT_EQ(std::size(csv_import::detail::DATE_FORMATS), 6u);
  EXPECT_EQ(csv_import::detail::DATE_FORMATS[1], "%d/%m/%Y");
  EXPECT_EQ(csv_import::detail::DATE_FORMATS[3], "%m/%d/%Y");
  // match_date tries just the format it is given. %b takes the short month name alone, so the full
  // "March" has to be matched by another format.
  EXPECT_EQ(csv_import::detail::match_date("03/04/2024", "%m/%d/%Y"), "2024-03-04");
  EXPECT_EQ(csv_import::detail::match_date("5 March 2024", "%d %b %Y"), std::nullopt);
}

// Commas are dropped wherever they stand: "1.234,50" is read as 1.23450, ",,1,," as 1, and ","
// leaves nothing to read. A pound or dollar sign may stand on either side of the minus. Overflow
// gives no number instead of infinity.
TEST(TryParseNumber, SeparatorsSignsAndRejections) {
  struct Row {
    // Some literals are split after a currency sign because a hex escape swallows every hex digit
    // that follows it.
    std::string raw;
    std::optional<double> expected;
  } rows[] = {
      {"1,234.50", 1234.5},
      {"\xC2\xA3"
       "1,234.50",
       1234.5},
      {"$-12", -12},
      {"-\xC2\xA3"
       "12",
       -12},
      {"\xC2\xA3 12.50", 12.5},
      {"1.234,50", 1.2345},  // outside a decimal-comma file the comma groups thousands
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-1", 0.25},
      {".5", 0.5},
      {"5.", 5},
      {"+7", 7},
      {"0", 0},
      {" \t 42 \n", 42},
      {std::string(NBSP) + "42" + NBSP, 42},
      {",,1,,", 1},
      {"1e-999", 0.0},  // too small for a double: rounds to zero like any reader
      {"(12.50)", std::nullopt},
      {"12.50 GBP", std::nullopt},
      {"\xE2\x82\xAC"
       "12",
       std::nullopt},  // €
      {"5%", std::nullopt},
      {"1 000", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"--7", std::nullopt},
      {"- 7", std::nullopt},
      {"1e", std::nullopt},
      {"e3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"Infinity", std::nullopt},
      {"1e999", std::nullopt},
      {"-1e999", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"\xC2\xA3", std::nullopt},
      {",", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    EXPECT_EQ(_try_parse_number(row.raw), row.expected);
  }
  EXPECT_EQ(_try_parse_number(std::nullopt), std::nullopt);
  // Minus zero equals zero, so only signbit shows that the sign survived the underflow.
  auto tiny_negative = _try_parse_number("-1e-999");
  ASSERT_TRUE(tiny_negative);
  EXPECT_TRUE(std::signbit(*tiny_negative));
  EXPECT_EQ(_try_parse_number("0.0001e-310"), 1e-314);  // subnormal, still finite
}

// Only slash dates change order. 25/12/2024 has no month 25, so it falls back to 25 December,
// while 02/30/2024 fails both ways. Text after the first space is dropped, so the "as of" date
// isn't looked at.
TEST(TryParseDateMonthFirst, SlashDatesMonthFirstOthersAsUsual) {
  struct Row {
    std::string raw;
    std::optional<std::string> expected;
  } rows[] = {
      {"03/04/2024", "2024-03-04"},
      {"12/25/2024", "2024-12-25"},
      {"3/4/2024 10:30", "2024-03-04"},
      {"03/04/2024T10:30", "2024-03-04"},
      {"12/26/2024 as of 12/24/2024", "2024-12-26"},
      {"25/12/2024", "2024-12-25"},  // no month-first date: read day first
      {"2024-03-05", "2024-03-05"},
      {"05-03-2024", "2024-03-05"},
      {"5 Mar 2024", "2024-03-05"},
      {"02/30/2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    EXPECT_EQ(csv_import::_try_parse_date_month_first(row.raw), row.expected);
  }
}

// The two flags are judged separately: both set means ambiguous, one set is evidence for that
// order. ISO dates, dashed dates and two-digit years set neither, so they can't sway the choice
// for a file.
TEST(SlashDateReadings, WhichOrdersGiveARealDate) {
  struct Row {
    std::string raw;
    bool day_first;
    bool month_first;
  } rows[] = {
      {"03/04/2024", true, true},        {"12/25/2024", false, true},
      {"25/12/2024", true, false},       {"12/25/2024 10:30", false, true},
      {"12/25/2024T10:30", false, true}, {"02/30/2024", false, false},
      {"2024-12-25", false, false},      {"25-12-2024", false, false},
      {"12/25/24", false, false},        {"", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    auto r = csv_import::slash_date_readings(row.raw);
    EXPECT_EQ(r.day_first, row.day_first);
    EXPECT_EQ(r.month_first, row.month_first);
  }
}

// Points and spaces are removed and the single comma becomes the decimal point: "1.234,50" is read
// as 1234.50, and "-1.234" as -1234. A second comma leaves no valid reading.
TEST(TryParseDecimalComma, PointsAndSpacesGroupThousands) {
  struct Row {
    std::string raw;
    std::optional<double> expected;
  } rows[] = {
      {"33,9", 33.9},
      {"0,25", 0.25},
      {"1.234,50", 1234.5},
      {"12,3456", 12.3456},
      {"1 234,50", 1234.5},
      {"1" + std::string(NBSP) + "234,50", 1234.5},
      {"1\xE2\x80\xAF"
       "234,50",
       1234.5},  // narrow no-break space
      {"-1.234", -1234},
      {"\xC2\xA3"
       "12,5",
       12.5},
      {"$-3,5", -3.5},
      {"42", 42},
      {"1,2,3", std::nullopt},
      {",", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    EXPECT_EQ(csv_import::_try_parse_decimal_comma(row.raw), row.expected);
  }
  EXPECT_EQ(csv_import::_try_parse_decimal_comma(std::nullopt), std::nullopt);
}

// One comma before exactly three digits, as in "1,234", could be 1234 or 1.234 and so proves
// nothing. One or four digits after it can only be decimals, and a point after the comma shows
// that the comma groups thousands.
TEST(NumberForm, DecimalCommaThousandsCommaOrNeither) {
  using csv_import::NumberForm;
  struct Row {
    std::string raw;
    NumberForm expected;
  } rows[] = {
      {"33,9", NumberForm::decimal_comma},
      {"0,25", NumberForm::decimal_comma},
      {"1.234,50", NumberForm::decimal_comma},
      {"12,3456", NumberForm::decimal_comma},
      {" -\xC2\xA3 1 234,5 ", NumberForm::decimal_comma},
      {"1,234.50", NumberForm::thousands_comma},
      {"$1,234.5", NumberForm::thousands_comma},
      {"1,234", NumberForm::none},  // either reading fits
      {"1.234", NumberForm::none},
      {"1,234,567", NumberForm::none},
      {"12,", NumberForm::none},
      {",5", NumberForm::none},
      {"1,5x", NumberForm::none},
      {"1,2,3", NumberForm::none},
      {"", NumberForm::none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("[" + row.raw + "]");
    EXPECT_EQ(csv_import::number_form(row.raw), row.expected);
  }
}

}  // namespace
