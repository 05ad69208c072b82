/*
 * Checks how stored snapshots are read back from a temporary database: which dates a named range
 * returns, and what changed between the two latest usable days. Each case fills a fresh store,
 * then calls the portfolio functions and compares whole results. In the second case the rows build
 * up, so every expectation there depends on the inserts made before it.
 */
#include "finance_lib/portfolio/history.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

// Stores the breakdown as the exact text given, without parsing it, so a case can supply odd
// spacing, whole numbers or text that is not JSON at all.
void put_snapshot(const TempStore& s, const std::string& date, double total, double debt,
                  const std::string& breakdown) {
  store::Stmt(s.conn,
              "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
              "VALUES (?1, ?2, ?3, ?4)")
      .bind(1, date)
      .bind(2, total)
      .bind(3, debt)
      .bind(4, breakdown)
      .run();
}

std::vector<std::string> dates(const std::vector<portfolio::HistoryPoint>& points) {
  std::vector<std::string> out;
  for (const auto& p : points) out.push_back(p.date);
  return out;
}

TEST(Snapshots, HistoryRangesCutByDateText) {
  TempStore s;
  // Inserted out of order: the history is by date whatever the order of insertion.
  for (const char* date : {"2024-03-31", "2023-12-31", "2024-02-28", "2024-01-01", "2024-02-29",
                           "2023-03-30", "2023-03-31", "2024-06-15", "2023-12-29"}) {
    put_snapshot(s, date, 1.0, 0.0, "{}");
  }
  using V = std::vector<std::string>;
  const V all = {"2023-03-30", "2023-03-31", "2023-12-29", "2023-12-31", "2024-01-01",
                 "2024-02-28", "2024-02-29", "2024-03-31", "2024-06-15"};
  // Each range counts back from today and keeps its first day. From 2024-03-31, 1m would land on
  // 31 February, so it starts at 2024-02-29 and 2024-02-28 drops out; 3m starts at 2023-12-31 and
  // 1y at 2023-03-31. Nothing is cut at the far end: 2024-06-15 stays although it lies after
  // today. A name that is not recognised, 1Y in capitals included, gives the whole history.
  struct Row {
    const char* range;
    std::chrono::sys_days today;
    V expected;
  } rows[] = {
      {"1m", ymd(2024, 3, 31), {"2024-02-29", "2024-03-31", "2024-06-15"}},
      {"3m",
       ymd(2024, 3, 31),
       {"2023-12-31", "2024-01-01", "2024-02-28", "2024-02-29", "2024-03-31", "2024-06-15"}},
      {"1y",
       ymd(2024, 3, 31),
       {"2023-03-31", "2023-12-29", "2023-12-31", "2024-01-01", "2024-02-28", "2024-02-29",
        "2024-03-31", "2024-06-15"}},
      {"ytd",
       ymd(2024, 6, 15),
       {"2024-01-01", "2024-02-28", "2024-02-29", "2024-03-31", "2024-06-15"}},
      {"all", ymd(2024, 3, 31), all},
      {"bogus", ymd(2024, 3, 31), all},
      {"", ymd(2024, 3, 31), all},
      {"1Y", ymd(2024, 3, 31), all},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.range);
    EXPECT_EQ(dates(portfolio::get_history(s.db, row.today, row.range)), row.expected);
  }
  // Leaving the range out must give the same points as asking for all.
  auto points = portfolio::get_history(s.db, ymd(2024, 3, 31));
  EXPECT_EQ(dates(points), all);
}

TEST(Snapshots, SinceLastUpdateComparesTheTwoLatestDays) {
  TempStore s;
  EXPECT_EQ(portfolio::since_last_update(s.conn), std::nullopt);
  put_snapshot(s, "2025-01-10", 1000.0, 0.0, R"({"bank": 500.0, "house": 500.0, "other": 1})");
  // One snapshot has nothing to be compared with, so the answer is still empty.
  EXPECT_EQ(portfolio::since_last_update(s.conn), std::nullopt);

  // Written the way the demo data and an import may write it: whole numbers, other spacing.
  put_snapshot(s, "2025-01-20", 1000.0, 0.0,
               R"({"bank":500.0051,"house":500,"investment":0.005,"other":1.0})");
  put_snapshot(s, "2024-12-01", 5.0, 0.0, R"({"pension": 5})");  // older: not one of the two
  // The two latest dates are 2025-01-20 and 2025-01-10, although the 2024 row was inserted last.
  // The bank moved by 0.0051 and is reported; the new investment of 0.005 is too small to be, and
  // house and other are equal however their numbers are written.
  auto since = portfolio::since_last_update(s.conn);
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2025-01-10");
  EXPECT_EQ(since->total_delta, 0.0);  // reported even when nothing moved in total
  ASSERT_EQ(since->by_category.size(), 1u);
  EXPECT_NEAR(since->by_category.at("bank"), 0.0051, 1e-9);
  EXPECT_EQ(portfolio::to_json(*since).dump(),
            R"({"since_date":"2025-01-10","total_delta":0.0,"by_category":{"bank":)" +
                nlohmann::json(since->by_category.at("bank")).dump() + "}}");

  // A category that disappeared shows minus its earlier value.
  store::record_snapshot(s.conn, store_test::ymd(2025, 1, 31), 700.0, 0.0, {{"bank", 700.0}});
  since = portfolio::since_last_update(s.conn);
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2025-01-20");
  EXPECT_DOUBLE_EQ(since->total_delta, -300.0);
  // The bank rose by 199.9949. The investment of 0.005 vanished too, but a change that small is
  // left out here as it was above.
  EXPECT_EQ(since->by_category,
            (std::map<std::string, double>{
                {"bank", 700.0 - 500.0051}, {"house", -500.0}, {"other", -1.0}}));
}

TEST(Snapshots, SinceLastUpdatePassesOverASnapshotThatCannotBeRead) {
  // Three ways to be unreadable: valid JSON that is not an object, text that is not JSON, and an
  // object whose value is a string where a number is needed.
  for (const char* text : {"[1, 2]", "not json", R"({"bank": "12"})"}) {
    SCOPED_TRACE(text);
    TempStore s;
    put_snapshot(s, "2025-01-01", 1.0, 0.0, "{}");
    put_snapshot(s, "2025-01-02", 1.0, 0.0, text);
    EXPECT_EQ(portfolio::since_last_update(s.conn), std::nullopt);
    // Older readable rows stand in for it, however many cannot be read in between.
    for (int day = 3; day <= 12; ++day) {
      put_snapshot(s, "2025-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day), 1.0, 0.0,
                   text);
    }
    put_snapshot(s, "2025-01-13", 4.0, 0.0, R"({"bank": 3})");
    auto since = portfolio::since_last_update(s.conn);
    ASSERT_TRUE(since);
    EXPECT_EQ(since->since_date, "2025-01-01");
    // The delta comes from the total_value column, 4.0 - 1.0, and not from the breakdown, whose
    // bank value is 3 against nothing.
    EXPECT_EQ(since->total_delta, 3.0);
  }
}

}  // namespace
