/*
 * Covers the table of daily totals and the exact text of the breakdown stored with each row. The
 * two ways of writing differ on a date that already has a row: `record_snapshot` overwrites its
 * figures, while `insert_snapshot_unless_dated` leaves it alone. Text is compared character for
 * character, so a change of spacing, escaping or number form shows up here.
 */
#include "finance_lib/store/snapshots.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

TEST(Snapshots, TwoLoadsOnOneDayLeaveOneRowWithTheLastFigures) {
  TempStore s;
  auto today = ymd(2025, 1, 31);
  store::record_snapshot(s.conn, today, 100.0, 10.0, {{"bank", 110.0}, {"debt", 10.0}});
  std::int64_t id = s.int_of("SELECT id FROM snapshots");
  store::record_snapshot(s.conn, today, 200.0, 20.0, {{"bank", 220.0}, {"debt", 20.0}});
  EXPECT_EQ(s.count("snapshots"), 1);
  // The same id shows that the row was updated in place, not deleted and inserted again.
  EXPECT_EQ(s.int_of("SELECT id FROM snapshots"), id);
  EXPECT_EQ(s.text_of("SELECT date || ' ' || total_value || ' ' || total_debt FROM snapshots"),
            "2025-01-31 200.0 20.0");
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots"), R"({"bank": 220.0, "debt": 20.0})");

  store::record_snapshot(s.conn, ymd(2025, 2, 1), 1.0, 0.0, {});
  EXPECT_EQ(s.count("snapshots"), 2);
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots WHERE date = '2025-02-01'"), "{}");
}

TEST(Snapshots, RowsAreReadByDateAndDeletedFromADay) {
  TempStore s;
  store::insert_snapshot_unless_dated(s.conn, "2025-01-02", 2.0, 0.5, "{}");
  store::insert_snapshot_unless_dated(s.conn, "2025-01-01", 1.0, 0.0, R"({"bank": 1.0})");
  store::insert_snapshot_unless_dated(s.conn, "2025-01-02", 9.0, 9.0, "{}");  // kept as it was
  auto rows = store::read_snapshots(s.conn);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].date, "2025-01-01");
  EXPECT_EQ(rows[0].breakdown, R"({"bank": 1.0})");
  EXPECT_EQ(rows[1].total_value, 2.0);
  EXPECT_EQ(store::read_snapshots(s.conn, "2025-01-02").size(), 1u);
  EXPECT_EQ(store::read_latest_snapshots(s.conn, 1).at(0).date, "2025-01-02");
  // The given day itself is included in the deletion, and the result is the number of rows
  // removed.
  EXPECT_EQ(store::delete_snapshots_from(s.conn, "2025-01-02"), 1);
  EXPECT_EQ(s.count("snapshots"), 1);
}

TEST(Snapshots, BreakdownTextIsWrittenInOneExactForm) {
  using Json = nlohmann::ordered_json;
  struct Row {
    const char* name;
    Json breakdown;
    const char* text;
  } rows[] = {
      {"member order kept, whole doubles with .0",
       Json{{"bank", 8200.0}, {"debt", 1450.0}, {"house", 350000.0}},
       R"({"bank": 8200.0, "debt": 1450.0, "house": 350000.0})"},
      {"integers stay integers", Json{{"house", 350000}, {"pension", 24000}},
       R"({"house": 350000, "pension": 24000})"},
      {"non-ASCII escaped", Json{{"caf\u00e9 \xF0\x9F\x8F\xA0", 0.5}},
       R"({"caf\u00e9 \ud83c\udfe0": 0.5})"},
      {"quotes and controls", Json{{"a\"b\\c\n\x01", -1.25}}, R"({"a\"b\\c\n\u0001": -1.25})"},
      {"empty", Json::object(), "{}"},
  };
  // A character beyond U+FFFF needs two escapes: U+1F3E0 less 0x10000 is 0xF3E0, whose upper bits
  // 0x3C give d83c and whose lower ten bits 0x3E0 give dfe0. Newline keeps its short escape, while
  // 0x01 has none and takes the longer form.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(store::breakdown_text(row.breakdown), row.text);
  }
  // Three kinds of input are refused: a value that is text, a number JSON cannot express, and a
  // key ending in a UTF-8 lead byte with no continuation byte.
  EXPECT_THROW(store::breakdown_text(Json{{"bank", "1"}}), std::invalid_argument);
  EXPECT_THROW(store::breakdown_text(Json{{"bank", INFINITY}}), std::invalid_argument);
  EXPECT_THROW(store::breakdown_text(Json{{"bad \xC3", 1.0}}), std::invalid_argument);
}

TEST(Snapshots, FloatTextIsShortestRoundTrip) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {
      {8200.0, "8200.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1234.5678, "1234.5678"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {2.0 / 3.0, "0.6666666666666666"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(store::detail::float_text(row.value), row.text);
  }
}

}  // namespace
