/*
 * A demo data set is seeded relative to a given day, and two small marker files record that
 * onboarding and the tour are done. Passing the day in, instead of using the clock, makes each
 * date and value predictable. The seeding tests check row counts, exact contents, a repeated run
 * and a run that fails near its end. The marker tests compare whole files and show that an empty
 * one still counts.
 */
#include "finance_lib/store/onboarding.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "finance_lib/store/snapshots.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The month moves back by n and the day becomes 28 if it was higher, so the result exists in any
// month. From 2025-01-31, 18 months back is July 2023, giving 2023-07-28; the 15th stays the 15th.
// The clamp applies even for n = 0.
TEST(Onboarding, MonthsAgoClampsTheDayTo28) {
  struct Row {
    std::chrono::sys_days today;
    int n;
    const char* date;
  } rows[] = {
      {ymd(2025, 1, 31), 0, "2025-01-28"},  {ymd(2025, 1, 31), 1, "2024-12-28"},
      {ymd(2025, 1, 31), 12, "2024-01-28"}, {ymd(2025, 1, 31), 18, "2023-07-28"},
      {ymd(2025, 3, 15), 18, "2023-09-15"}, {ymd(2025, 3, 15), 0, "2025-03-15"},
      {ymd(2024, 2, 29), 12, "2023-02-28"}, {ymd(2025, 12, 28), 11, "2025-01-28"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(store::detail::months_ago(row.today, row.n), row.date);
  }
}

TEST(Onboarding, DemoDataRowCounts) {
  TempStore s;
  store::seed_demo_data(s.db, ymd(2025, 1, 31));
  struct Row {
    const char* table;
    // The 16 valuations are 13 monthly ones for the pension, from 12 months ago to the current
    // month, plus one each for the home, bank and card accounts. The snapshots cover the same 13
    // months.
    std::int64_t rows;
  } rows[] = {{"accounts", 5},      {"holdings", 2},      {"valuations", 16}, {"snapshots", 13},
              {"credit_scores", 1}, {"contributions", 1}, {"cashflows", 0},   {"settings", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.table);
    EXPECT_EQ(s.count(row.table), row.rows);
  }
}

TEST(Onboarding, DemoRowsHoldTheSampleValues) {
  TempStore s;
  store::seed_demo_data(s.db, ymd(2025, 1, 31));
  // Each query folds its rows into one text, so one comparison covers them together. The ifnull
  // calls matter because joining anything with NULL in SQLite gives NULL, and group_concat would
  // then drop that row silently.
  struct Row {
    const char* query;
    const char* expected;
  } rows[] = {
      {"SELECT group_concat(id || ':' || name || ':' || category || ':' || "
       "ifnull(benchmark_ticker, '-') || ':' || ifnull(interest_rate, '-') || ':' || "
       "ifnull(monthly_payment, '-') || ':' || liquid, '|') FROM accounts",
       "1:Demo Stocks ISA:investment:-:-:-:1|2:Demo Workplace Pension:pension:^GSPC:-:-:1|"
       "3:Demo Home:house:-:-:-:0|4:Demo Everyday Account:bank:-:-:-:1|"
       "5:Demo Credit Card:debt:-:0.219:120.0:1"},
      {"SELECT group_concat(account_id || ':' || symbol || ':' || avg_price || ':' || units || "
       "':' || buy_date || ':' || ifnull(name, '-') || ifnull(current_value, '-') || "
       "ifnull(manual_growth_rate, '-'), '|') FROM holdings",
       "1:AAPL:150.0:12.0:2023-07-28:---|1:MSFT:300.0:6.0:2024-01-28:---"},
      {"SELECT group_concat(date || '=' || value, '|') FROM valuations WHERE account_id = 2",
       "2024-01-28=24000.0|2024-02-28=24583.0|2024-03-28=25167.0|2024-04-28=25750.0|"
       "2024-05-28=26333.0|2024-06-28=26917.0|2024-07-28=27500.0|2024-08-28=28083.0|"
       "2024-09-28=28667.0|2024-10-28=29250.0|2024-11-28=29833.0|2024-12-28=30417.0|"
       "2025-01-28=31000.0"},
      {"SELECT group_concat(account_id || ':' || date || '=' || value, '|') FROM valuations "
       "WHERE account_id <> 2",
       "3:2025-01-28=350000.0|4:2025-01-28=8200.0|5:2025-01-28=1450.0"},
      {"SELECT date || ' ' || total_value || ' ' || total_debt || ' ' || breakdown "
       "FROM snapshots ORDER BY date LIMIT 1",
       R"(2024-01-28 386500.0 2000.0 {"house": 350000, "pension": 24000, "bank": 6000, )"
       R"("investment": 6500})"},
      {"SELECT date || ' ' || total_value || ' ' || total_debt || ' ' || breakdown "
       "FROM snapshots ORDER BY date DESC LIMIT 1",
       R"(2025-01-28 398200.0 1450.0 {"house": 350000, "pension": 31000, "bank": 8200, )"
       R"("investment": 9000})"},
      {"SELECT group_concat(total_debt, ' ') FROM snapshots",
       "2000.0 1954.0 1908.0 1862.0 1817.0 1771.0 1725.0 1679.0 1633.0 1588.0 1542.0 1496.0 "
       "1450.0"},
      {"SELECT date || ' ' || score || ' ' || bureau || ' ' || ifnull(notes, 'null') "
       "FROM credit_scores",
       "2024-12-28 782.0 Experian null"},
      {"SELECT name || ' ' || type || ' ' || amount || ' ' || ifnull(notes, 'null') "
       "FROM contributions",
       "Demo pension contribution salary_pct 0.08 null"},
  };
  // The history runs in 12 equal steps, rounded to whole numbers. The pension rises by 7000 / 12 =
  // 583.33 a month, so 24000 is followed by 24583 and 25167. The debt falls by 45.83, and its
  // halves go to the even neighbour: 1862.5 gives 1862 and 1587.5 gives 1588. A snapshot's total
  // is the sum of its breakdown with debt kept apart: 350000 + 24000 + 6000 + 6500 = 386500.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(s.text_of(row.query), row.expected);
  }
  // The demo history is readable like any other.
  auto since = store::get_since_last_update(s.db);
  // The result must hold a value before its member is read. The date expected below is that of the
  // snapshot before the newest one, 2025-01-28.
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2024-12-28");
}

TEST(Onboarding, ExistingSnapshotDatesKeepTheirRow) {
  TempStore s;
  // This date is one of the 13 demo months, so seeding adds 12 snapshots and leaves this row with
  // its value of 1 and empty breakdown.
  s.exec("INSERT INTO snapshots (date, total_value, breakdown) VALUES ('2024-10-28', 1, '{}')");
  store::seed_demo_data(s.db, ymd(2025, 1, 31));
  EXPECT_EQ(s.count("snapshots"), 13);
  EXPECT_EQ(s.text_of("SELECT total_value || breakdown FROM snapshots WHERE date = '2024-10-28'"),
            "1.0{}");
  // A second seeding adds every other demo row again, but no snapshot.
  store::seed_demo_data(s.db, ymd(2025, 1, 31));
  EXPECT_EQ(s.count("accounts"), 10);
  EXPECT_EQ(s.count("snapshots"), 13);
}

TEST(Onboarding, AFailedSeedingLeavesNoDemoRow) {
  TempStore s;
  // The last demo row is refused, so everything before it must go too.
  s.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON contributions "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // ABORT undoes the refused statement alone and keeps earlier ones of the same transaction. The
  // zero counts below therefore need the seeding to run as one transaction that is rolled back
  // whole.
  EXPECT_THROW(store::seed_demo_data(s.db, ymd(2025, 1, 31)), store::StoreError);
  for (const char* table : {"accounts", "holdings", "valuations", "snapshots", "credit_scores"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(s.count(table), 0);
  }
}

TEST(Onboarding, MarkersAreOneLineAndOnlyTheirExistenceCounts) {
  TempStore s;
  EXPECT_FALSE(store::has_onboarded(s.dir));
  EXPECT_FALSE(store::has_seen_tour(s.dir));

  // The two markers get different days, so a mix-up between the files would show in their text.
  store::mark_onboarded(s.dir, ymd(2025, 1, 31));
  store::mark_tour_seen(s.dir, ymd(2025, 1, 30));
  EXPECT_EQ(read_file(s.dir / "onboarded.json"), R"({"onboarded_at": "2025-01-31"})");
  EXPECT_EQ(read_file(s.dir / "tour_seen.json"), R"({"seen_at": "2025-01-30"})");
  EXPECT_TRUE(store::has_onboarded(s.dir));
  EXPECT_TRUE(store::has_seen_tour(s.dir));

  // Writing again replaces the file, with the new date.
  std::ofstream(s.dir / "tour_seen.json") << "a much longer damaged marker file";
  // The new text is shorter than the damaged one, so the exact comparison would reveal leftover
  // bytes if the file were not cut first.
  store::mark_tour_seen(s.dir, ymd(2025, 2, 1));
  EXPECT_EQ(read_file(s.dir / "tour_seen.json"), R"({"seen_at": "2025-02-01"})");

  TempStore empty;
  // Opening the stream creates a file of zero bytes, which still counts as onboarded: its content
  // plays no part.
  std::ofstream(empty.dir / "onboarded.json").close();
  EXPECT_TRUE(store::has_onboarded(empty.dir));

  // A missing directory is reported by an exception and not created on the way.
  EXPECT_THROW(store::mark_onboarded(empty.dir / "missing", ymd(2025, 1, 31)), std::runtime_error);
}

}  // namespace
