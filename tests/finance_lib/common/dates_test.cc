/*
 * Pins down how calendar dates move between text, numbers and std::chrono days. Parsing has two
 * entry points, one giving an empty optional and one throwing DateError, and the tables run both
 * over the same texts so that they cannot drift apart. Formatting is checked as the inverse of
 * parsing, and make_date is checked through format_date. Stored years run from 1 to 9999, which
 * keeps the written year at four digits.
 */
#include "finance_lib/common/dates.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

TEST(ParseDate, ReadsStoredForms) {
  struct Row {
    const char* text;
    int year;
    unsigned month;
    unsigned day;
  };
  const Row rows[] = {
      {"2024-03-05", 2024, 3, 5},  {"2024-3-5", 2024, 3, 5},     {"2024-03-5", 2024, 3, 5},
      {"2024-02-29", 2024, 2, 29}, {"2000-02-29", 2000, 2, 29},  {"1999-12-31", 1999, 12, 31},
      {"0001-01-01", 1, 1, 1},     {"9999-12-31", 9999, 12, 31}, {"1970-01-01", 1970, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The parsed value counts days, so it is turned back into calendar fields; a month and day
    // read the wrong way round would give 3 May for the first row.
    const year_month_day date{parse_date(row.text)};
    EXPECT_EQ(static_cast<int>(date.year()), row.year);
    EXPECT_EQ(static_cast<unsigned>(date.month()), row.month);
    EXPECT_EQ(static_cast<unsigned>(date.day()), row.day);
    EXPECT_TRUE(try_parse_date(row.text).has_value());
  }
}

// The year needs exactly four digits, month and day one or two, and nothing may stand around them,
// not even a blank. Right shape is not enough: 1900-02-29 fails because a century year is a leap
// year only when 400 divides it.
TEST(ParseDate, RefusesEverythingElse) {
  const char* rows[] = {
      "05/03/2024",
      "2023-02-29",
      "1900-02-29",
      "2024-04-31",
      "2024-03-05 ",
      " 2024-03-05",
      "2024-03-05\n",
      "2024-13-01",
      "2024-00-10",
      "2024-01-00",
      "2024-01-32",
      "24-01-01",
      "02024-01-01",
      "2024-001-01",
      "2024-01-001",
      "2024/01/01",
      "2024-01",
      "2024-01-",
      "",
      "+2024-01-01",
      "0000-01-01",
      "2024-01-01T00",
      "2024--1-01",
      "2024-1a-01",
      "abcd-01-01",
      "2024-03-05x",
      "2024-3-5-1",
      "-2024-01-01",
      "2024 - 01-01",
      "20240-03-05",
      "2024-04-0",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-03-05",  // full-width digits
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(try_parse_date(text).has_value());
    EXPECT_THROW(parse_date(text), DateError);
  }
}

TEST(ParseDate, ErrorNamesTheText) {
  try {
    parse_date("2023-02-29");
    FAIL() << "no error";
  } catch (const DateError& e) {
    EXPECT_NE(std::string(e.what()).find("\"2023-02-29\""), std::string::npos) << e.what();
  }
}

TEST(ParseDate, ErrorOnEmbeddedNulKeepsWholeText) {
  // A string_view with a NUL inside must not be read as the part before the NUL.
  const std::string text("2024-03-05\0junk", 15);
  // The length 15 counts ten date characters, the NUL and four letters. Without it the string
  // would end at the NUL and hold a valid date.
  EXPECT_FALSE(try_parse_date(text).has_value());
}

TEST(FormatDate, WritesWhatParseDateReads) {
  const char* rows[] = {"2024-03-05", "0001-01-01", "9999-12-31", "2024-02-29", "1969-07-20"};
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(format_date(parse_date(text)), text);
  }
  // Single-digit months and days are read but written back padded, so only padded text survives
  // the round trip unchanged.
  EXPECT_EQ(format_date(parse_date("2024-3-5")), "2024-03-05");
}

TEST(FormatUtcTime, SecondsSince1970AsAUtcMoment) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  } rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1710187200, "2024-03-11T20:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
  };
  // The row for -1 needs division that rounds down: -1 second is day -1 plus 86399 seconds, while
  // rounding toward zero would land on 1 January 1970.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(format_utc_time(row.seconds), row.text);
  }
}

TEST(MakeDate, OnlyDaysOfTheCalendarInTheStoredYears) {
  struct Row {
    const char* name;
    int year, month, day;
    const char* text;  // nullptr: no such day
  };
  const Row rows[] = {
      {"ordinary", 2024, 3, 5, "2024-03-05"},
      {"leap day", 2024, 2, 29, "2024-02-29"},
      {"leap day of a century divisible by 400", 2000, 2, 29, "2000-02-29"},
      {"first stored day", 1, 1, 1, "0001-01-01"},
      {"last stored day", 9999, 12, 31, "9999-12-31"},
      {"no leap day", 2023, 2, 29, nullptr},
      {"no leap day in 1900", 1900, 2, 29, nullptr},
      {"31 April", 2024, 4, 31, nullptr},
      {"year 0", 0, 1, 1, nullptr},
      {"year 10000", 10000, 1, 1, nullptr},
      {"month 0", 2024, 0, 1, nullptr},
      {"month 13", 2024, 13, 1, nullptr},
      {"day 0", 2024, 1, 0, nullptr},
      {"day 32", 2024, 1, 32, nullptr},
      {"missing parts as -1", -1, -1, -1, nullptr},
      {"month past a byte", 2024, 257, 1, nullptr},
      {"day past a byte", 2024, 1, 257, nullptr},
  };
  // The rows with 257 catch a check made after narrowing: 257 cut to eight bits is 1, which would
  // pass as January or as the first of the month.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto date = make_date(row.year, row.month, row.day);
    // A mismatch leaves the test here, so below this line a date that is present also has a
    // non-null text to compare with.
    ASSERT_EQ(date.has_value(), row.text != nullptr);
    if (date) {
      EXPECT_EQ(format_date(*date), row.text);
    }
  }
}

TEST(ParseDate, DaysAreCalendarDays) {
  // Leap days count: 2024-02-28 to 2024-03-01 is two days.
  EXPECT_EQ((parse_date("2024-03-01") - parse_date("2024-02-28")).count(), 2);
  EXPECT_EQ((parse_date("2025-01-01") - parse_date("2024-01-01")).count(), 366);
  // A default sys_days is zero days from the epoch, which fixes the origin of the count.
  EXPECT_EQ(parse_date("1970-01-01"), sys_days{});
}

}  // namespace
}  // namespace common
