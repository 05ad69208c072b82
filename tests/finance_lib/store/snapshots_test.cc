#include "finance_lib/store/snapshots.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

void put_snapshot(const TempStore& s, const std::string& date, double total, double debt,
                  const std::string& breakdown) {
  store::Db db = store::get_db(s.db);
  store::Stmt(db,
              "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
              "VALUES (?1, ?2, ?3, ?4)")
      .bind(1, date)
      .bind(2, total)
      .bind(3, debt)
      .bind(4, breakdown)
      .run();
}

std::vector<std::string> dates(const std::vector<store::HistoryPoint>& points) {
  std::vector<std::string> out;
  for (const auto& p : points) out.push_back(p.date);
  return out;
}

TEST(Snapshots, TwoLoadsOnOneDayLeaveOneRowWithTheLastFigures) {
  TempStore s;
  auto today = ymd(2025, 1, 31);
  store::record_snapshot(s.db, today, 100.0, 10.0, {{"bank", 110.0}, {"debt", 10.0}});
  std::int64_t id = s.int_of("SELECT id FROM snapshots");
  store::record_snapshot(s.db, today, 200.0, 20.0, {{"bank", 220.0}, {"debt", 20.0}});
  EXPECT_EQ(s.count("snapshots"), 1);
  EXPECT_EQ(s.int_of("SELECT id FROM snapshots"), id);
  EXPECT_EQ(s.text_of("SELECT date || ' ' || total_value || ' ' || total_debt FROM snapshots"),
            "2025-01-31 200.0 20.0");
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots"), R"({"bank": 220.0, "debt": 20.0})");

  store::record_snapshot(s.db, ymd(2025, 2, 1), 1.0, 0.0, {});
  EXPECT_EQ(s.count("snapshots"), 2);
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots WHERE date = '2025-02-01'"), "{}");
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(store::breakdown_text(row.breakdown), row.text);
  }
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
    EXPECT_EQ(dates(store::get_history(s.db, row.today, row.range)), row.expected);
  }
  auto points = store::get_history(s.db, ymd(2024, 3, 31));
  EXPECT_EQ(dates(points), all);
}

TEST(Snapshots, SinceLastUpdateComparesTheTwoLatestDays) {
  TempStore s;
  EXPECT_EQ(store::get_since_last_update(s.db), std::nullopt);
  put_snapshot(s, "2025-01-10", 1000.0, 0.0, R"({"bank": 500.0, "house": 500.0, "other": 1})");
  EXPECT_EQ(store::get_since_last_update(s.db), std::nullopt);

  // Written the way the demo data and an import may write it: whole numbers, other spacing.
  put_snapshot(s, "2025-01-20", 1000.0, 0.0,
               R"({"bank":500.0051,"house":500,"investment":0.005,"other":1.0})");
  put_snapshot(s, "2024-12-01", 5.0, 0.0, R"({"pension": 5})");  // older: not one of the two
  auto since = store::get_since_last_update(s.db);
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2025-01-10");
  EXPECT_EQ(since->total_delta, 0.0);  // reported even when nothing moved in total
  ASSERT_EQ(since->by_category.size(), 1u);
  EXPECT_NEAR(since->by_category.at("bank"), 0.0051, 1e-9);
  EXPECT_EQ(store::to_json(*since).dump(),
            R"({"since_date":"2025-01-10","total_delta":0.0,"by_category":{"bank":)" +
                nlohmann::json(since->by_category.at("bank")).dump() + "}}");

  // A category that disappeared shows minus its earlier value.
  store::record_snapshot(s.db, store_test::ymd(2025, 1, 31), 700.0, 0.0, {{"bank", 700.0}});
  since = store::get_since_last_update(s.db);
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2025-01-20");
  EXPECT_DOUBLE_EQ(since->total_delta, -300.0);
  EXPECT_EQ(since->by_category,
            (std::map<std::string, double>{
                {"bank", 700.0 - 500.0051}, {"house", -500.0}, {"other", -1.0}}));
}

TEST(Snapshots, SinceLastUpdateFailsOnABreakdownThatIsNotAnObjectOfNumbers) {
  for (const char* text : {"[1, 2]", "not json", R"({"bank": "12"})"}) {
    SCOPED_TRACE(text);
    TempStore s;
    put_snapshot(s, "2025-01-01", 1.0, 0.0, "{}");
    put_snapshot(s, "2025-01-02", 1.0, 0.0, text);
    EXPECT_ANY_THROW(store::get_since_last_update(s.db));
  }
}

}  // namespace
