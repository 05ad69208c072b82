/*
 * Checks what the first start of a service leaves in its data directory, and how the demo rows are
 * named and removed afterwards. Seeding happens inside create_service and hangs on onboarded.json:
 * its presence, not its content, stops a second seeding. A restart is played by calling
 * create_service again on the same directory. Results are read from three sides: the JSON of the
 * routes, the marker files, and row counts taken over a separate database connection. The
 * sample-data tests depend on ids counting up from 1 in a new store.
 */
#include "app/first_run_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "tests/app/data_routes_test_util.h"
#include "tests/support/test_service.h"

namespace {

using namespace data_routes_test;
using test_support::TestService;
using test_support::without_demo_data;

TEST(FirstRun, SeedsTheDemoDataOnceAndWritesTheMarker) {
  TestService ts;
  const auto& paths = ts.service().store;
  EXPECT_EQ(read_file(ts.data_dir() / "onboarded.json"), R"({"onboarded_at": "2025-01-31"})");
  EXPECT_EQ(count(paths.db_path, "accounts"), 5);
  auto c = ts.client();
  EXPECT_EQ(get_json(c, "/api/history").size(), 13u);
  // Today is 2025-01-31: a month back reaches only the demo point of the 28th.
  EXPECT_EQ(get_json(c, "/api/history?range=1m"),
            R"([{"date": "2025-01-28", "total_value": 391350.0, "total_debt": 1450.0}])"_json);
  EXPECT_EQ(get_json(c, "/api/contributions"),
            R"([{"id": 1, "name": "Demo pension contribution", "type": "salary_pct",
                 "amount": 0.08, "notes": null}])"_json);

  // A later start with the marker present adds nothing.
  app::create_service(test_support::test_options(ts.data_dir()));
  EXPECT_EQ(count(paths.db_path, "accounts"), 5);

  // Without the marker the demo rows come again beside the data; snapshot days keep theirs.
  fs::remove(ts.data_dir() / "onboarded.json");
  // The returned service is dropped at once, since the seeding is already done when create_service
  // returns.
  app::create_service(test_support::test_options(ts.data_dir()));
  EXPECT_EQ(count(paths.db_path, "accounts"), 10);
  // Accounts double, 5 + 5 = 10, but the second seeding falls on the same 13 days and a day holds
  // one snapshot, so this stays 13.
  EXPECT_EQ(count(paths.db_path, "snapshots"), 13);
  EXPECT_TRUE(fs::exists(ts.data_dir() / "onboarded.json"));
}

TEST(FirstRun, AnEmptyMarkerPreventsSeeding) {
  TestService ts(
      [](app::ServiceOptions& o) { std::ofstream(o.data_dir / "onboarded.json").close(); });
  // The marker is zero bytes long and still counts. It is also left as it was, not rewritten with
  // a date.
  EXPECT_EQ(count(ts.service().store.db_path, "accounts"), 0);
  EXPECT_EQ(read_file(ts.data_dir() / "onboarded.json"), "");
}

TEST(FirstRun, FailedSeedingFailsStartupWithoutAMarker) {
  test_support::TempDir dir;
  auto options = test_support::test_options(dir.path);
  {
    store::Db db = store::get_db(dir.path / "finance.db");
    // The tables must exist before a trigger can be put on credit_scores. The block ends this
    // connection before create_service opens the same file.
    store::init_db(db);
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON credit_scores "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_THROW(app::create_service(options), store::StoreError);
  EXPECT_FALSE(fs::exists(dir.path / "onboarded.json"));
  // A failed seeding may leave no rows behind: if 5 accounts stayed, the retry below would end
  // with 10.
  EXPECT_EQ(count(dir.path / "finance.db", "accounts"), 0);

  // The next start tries again.
  {
    store::Db db = store::get_db(dir.path / "finance.db");
    db.exec("DROP TRIGGER refuse");
  }
  app::create_service(options);
  EXPECT_TRUE(fs::exists(dir.path / "onboarded.json"));
  EXPECT_EQ(count(dir.path / "finance.db", "accounts"), 5);
}

TEST(FirstRunRoutes, TourMarkerOnceSeenStaysSeen) {
  TestService ts;
  auto c = ts.client();
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": true})"_json);
  auto res = c.Post("/api/onboarding/tour-seen");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": false})"_json);
  EXPECT_EQ(read_file(ts.data_dir() / "tour_seen.json"), R"({"seen_at": "2025-01-31"})");

  // A restart on the same data directory still knows.
  auto again = app::create_service(test_support::test_options(ts.data_dir()));
  // The path comes from the second service, so the file is looked for where that one keeps its
  // data.
  EXPECT_TRUE(fs::exists(again->store.data_dir / "tour_seen.json"));
}

TEST(FirstRunRoutes, SampleDataNamesTheSeededRowsThatRemain) {
  TestService ts;
  auto c = ts.client();
  auto res = c.Get("/api/sample-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(json::parse(res->body),
            R"({"account_ids": [1, 2, 3, 4, 5], "contribution_ids": [1]})"_json);

  // The user's own rows are never sample data, whatever they are called.
  ASSERT_EQ(post_status(c, "/api/accounts", R"({"name": "Demo Savings", "category": "bank"})"),
            200);
  ASSERT_EQ(post_status(c, "/api/contributions",
                        R"({"name": "Demo ISA", "type": "monthly", "amount": 50})"),
            200);
  // The two rows just added took account id 6 and contribution id 2 and must not be listed;
  // deleting 3 then leaves 1, 2, 4 and 5.
  ASSERT_EQ(c.Delete("/api/accounts/3")->status, 200);
  EXPECT_EQ(get_json(c, "/api/sample-data"),
            R"({"account_ids": [1, 2, 4, 5], "contribution_ids": [1]})"_json);

  ASSERT_EQ(c.Post("/api/reset")->status, 200);
  EXPECT_EQ(get_json(c, "/api/sample-data"), R"({"account_ids": [], "contribution_ids": []})"_json);
}

TEST(FirstRunRoutes, RemovingSampleDataLeavesACleanStoreWithTheUsersRows) {
  TestService ts;
  auto c = ts.client();
  ASSERT_EQ(post_status(c, "/api/accounts", R"({"name": "Savings", "category": "bank"})"), 200);
  ASSERT_EQ(post_status(c, "/api/credit-scores", R"({"date": "2025-01-30", "score": 650})"), 200);
  // This has to run before the removal: asking for the summary stores a snapshot for today, the
  // 14th beside the 13 seeded ones. Its total includes the sample accounts, so it must go with
  // them.
  ASSERT_EQ(c.Get("/api/summary")->status, 200);  // today's snapshot, samples counted

  auto res = c.Delete("/api/sample-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body),
            R"({"accounts": 5, "contributions": 1, "credit_scores": 1, "snapshots": 14})"_json);
  EXPECT_EQ(get_json(c, "/api/sample-data"), R"({"account_ids": [], "contribution_ids": []})"_json);
  EXPECT_EQ(get_json(c, "/api/contributions"), json::array());
  json scores = get_json(c, "/api/credit-scores");
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0]["score"], 650);
  json accounts = get_json(c, "/api/accounts");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["name"], "Savings");
  // The history starts again from the user's own accounts.
  EXPECT_EQ(get_json(c, "/api/history"), json::array());
  // Asking for the summary again writes today's snapshot anew, now from the one remaining account,
  // which gives the single history point.
  ASSERT_EQ(c.Get("/api/summary")->status, 200);
  EXPECT_EQ(get_json(c, "/api/history").size(), 1u);
}

TEST(FirstRunRoutes, SampleDataOfAStoreSeededBeforeIdsWereKeptGoesByName) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // Ids follow the order of this loop, so only id 1, the exact demo name, may be listed.
  // "Demolition fund" shows that starting with "Demo" is not enough.
  for (const char* name : {"Demo Stocks ISA", "Demolition fund", "Savings"}) {
    ASSERT_EQ(post_status(c, "/api/accounts", json{{"name", name}, {"category", "other"}}.dump()),
              200);
  }
  // The amount differs from the seeded 0.08, so a match here rests on the name and not on the
  // whole row.
  ASSERT_EQ(
      post_status(c, "/api/contributions",
                  R"({"name": "Demo pension contribution", "type": "salary_pct", "amount": 1})"),
      200);
  EXPECT_EQ(get_json(c, "/api/sample-data"),
            R"({"account_ids": [1], "contribution_ids": [1]})"_json);
}

}  // namespace
