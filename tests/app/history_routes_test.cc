/*
 * Checks that the history endpoints filter stored snapshots by a range counted back from a fixed
 * service date, and that they survive a damaged breakdown. Snapshots are written straight into the
 * service's own database file through a separate handle and then read back over HTTP, so storage,
 * range limits and JSON shape are tested together. The damage is done after the range table has
 * run, because the table still needs every stored day.
 */
#include "app/history_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "tests/app/data_routes_test_util.h"
#include "tests/support/test_service.h"

namespace {

using namespace data_routes_test;
using test_support::TestService;
using test_support::without_demo_data;

TEST(HistoryRoutes, HistoryByRangeWithTheServiceToday) {
  TestService ts([](app::ServiceOptions& o) {
    without_demo_data(o);
    o.today = [] { return ymd(2024, 3, 31); };
  });
  store::Db handle = store::get_db(ts.service().store.db_path);
  // The days are stored out of order, so the ascending dates expected below come from the service.
  // They sit on the edges of the ranges: with today at 2024-03-31, one month back still takes in
  // 2024-02-29 but not 2024-02-28, and the year to date leaves out 2023-12-31.
  for (auto day : {ymd(2024, 3, 31), ymd(2023, 12, 31), ymd(2024, 2, 29), ymd(2024, 2, 28)}) {
    store::record_snapshot(handle, day, 10.0, 1.0, {{"bank", 11.0}});
  }
  auto c = ts.client();
  struct Row {
    const char* path;
    std::vector<std::string> dates;
  } rows[] = {
      {"/api/history", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=1m", {"2024-02-29", "2024-03-31"}},
      {"/api/history?range=ytd", {"2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=1Y", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history/categories", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history/categories?range=1m", {"2024-02-29", "2024-03-31"}},
      {"/api/history/categories?range=ytd", {"2024-02-28", "2024-02-29", "2024-03-31"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    json body = get_json(c, row.path);
    std::vector<std::string> dates;
    for (const auto& p : body) dates.push_back(p["date"]);
    EXPECT_EQ(dates, row.dates);
  }
  auto res = c.Get("/api/history?range=1m");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"([{"date":"2024-02-29","total_value":10.0,"total_debt":1.0},)"
                       R"({"date":"2024-03-31","total_value":10.0,"total_debt":1.0}])");

  // A damaged breakdown leaves its day out of both charts (the dashboard names it) instead of
  // failing them.
  store::record_snapshot(handle, ymd(2024, 3, 31), 10.0, 1.0, {{"bank", 11.0}, {"debt", 1.0}});
  store::Stmt(handle, "UPDATE snapshots SET breakdown = '[1]' WHERE date = '2024-02-29'").run();
  EXPECT_EQ(get_json(c, "/api/history/categories?range=1m"), R"([
      {"date": "2024-03-31", "categories": {"bank": 11.0, "debt": 1.0}}])"_json);
  EXPECT_EQ(get_json(c, "/api/history?range=1m"), R"([
      {"date": "2024-03-31", "total_value": 10.0, "total_debt": 1.0}])"_json);
}

}  // namespace
