#include "app/summary_routes.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/service.h"
#include "finance_lib/portfolio/planning.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/settings.h"
#include "tests/support/test_service.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test_support::TestService;

// The service over an empty store (no first-run demo data), today fixed at 2025-01-31.
class Dashboard : public ::testing::Test {
 protected:
  struct Reply {
    int status = 0;
    std::string text;
    ordered_json body;  // null when the body is not JSON
  };
  Reply load() {
    auto res = client.Get("/api/summary");
    if (!res) return {};
    return {res->status, res->body, ordered_json::parse(res->body, nullptr, false)};
  }

  const std::filesystem::path& db_path() { return ts.service().store.db_path; }

  // Runs one statement with text and number parameters.
  void exec(const std::string& sql, const std::vector<store::Value>& params = {}) {
    store::Db db = store::get_db(db_path());
    store::Stmt s(db, sql);
    for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
    s.run();
  }
  std::int64_t account(const std::string& name, const std::string& category) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "INSERT INTO accounts (name, category) VALUES (?1, ?2)")
        .bind(1, name)
        .bind(2, category)
        .run();
    return db.last_insert_rowid();
  }
  // The snapshots as (date, total_value, total_debt, breakdown), by date.
  json snapshots() {
    store::Db db = store::get_db(db_path());
    store::Stmt s(db,
                  "SELECT date, total_value, total_debt, breakdown FROM snapshots ORDER BY date");
    json out = json::array();
    while (s.step()) {
      out.push_back({s.column_text(0), s.column_double(1), s.column_double(2), s.column_text(3)});
    }
    return out;
  }

  TestService ts{test_support::without_demo_data};
  httplib::Client client = ts.client();
};

std::vector<std::string> keys(const ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

TEST_F(Dashboard, EmptyStore) {
  Reply r = load();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(keys(r.body),
            (std::vector<std::string>{
                "accounts", "total_value", "total_assets", "total_debt", "blended_xirr",
                "blended_market_rate", "xirr_coverage", "xirr_track_years", "liquidity", "prices_as_of",
                "forecast",
                "forecast_market", "forecast_cap_years", "today", "since_last_update",
                "annual_salary", "monthly_contribution_total", "contributions", "currency"}));
  EXPECT_EQ(json::parse(r.text), R"({
    "accounts": [], "total_value": 0.0, "total_assets": 0.0, "total_debt": 0.0,
    "blended_xirr": null, "blended_market_rate": null, "xirr_coverage": null,
    "xirr_track_years": null, "liquidity": {"liquid": 0.0, "illiquid": 0.0}, "prices_as_of": null,
    "forecast": {}, "forecast_market": {}, "forecast_cap_years": null, "today": "2025-01-31",
    "since_last_update": null, "annual_salary": null, "monthly_contribution_total": 0.0,
    "contributions": [], "currency": "GBP"})"_json);
  EXPECT_EQ(snapshots(), R"([["2025-01-31", 0.0, 0.0, "{}"]])"_json);
}

TEST_F(Dashboard, ForecastsSnapshotAndSettings) {
  auto bank = account("Savings", "bank");
  exec("INSERT INTO cashflows (account_id, date, amount) VALUES (?1, '2024-02-01', -1000)", {bank});
  auto isa = account("ISA", "investment");
  exec(
      "INSERT INTO holdings (account_id, symbol, avg_price, units, buy_date, manual_growth_rate,"
      " current_value) VALUES (?1, NULL, 1000, 1, '2024-02-01', 0.05, 1200)",
      {isa});
  auto card = account("Card", "debt");
  exec("UPDATE accounts SET interest_rate = 0.219, monthly_payment = 120 WHERE id = ?1", {card});
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-31', 1450)", {card});
  exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
      "VALUES ('2025-01-30', 700, 1450, '{\"bank\": 1000.0, \"debt\": 1450.0, "
      "\"investment\": 1150.0}')");
  portfolio::set_setting_value(db_path(), "annual_salary", " 52000 ");
  portfolio::set_setting_value(db_path(), "currency", "EUR");
  portfolio::add_contribution(db_path(), {"Pension", "salary_pct", 0.05, std::nullopt});

  for (int load_number = 1; load_number <= 2; ++load_number) {
    SCOPED_TRACE(load_number);
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    const ordered_json& b = r.body;
    EXPECT_EQ(b["total_value"], 750.0);
    EXPECT_EQ(b["xirr_track_years"], 1.0);
    // A year of track record caps the personal forecast at three years.
    EXPECT_EQ(b["forecast_cap_years"], 3.0);
    EXPECT_EQ(keys(b["forecast"]), (std::vector<std::string>{"1"}));
    EXPECT_NEAR(b["forecast"]["1"].get<double>(), 750.0 * 1.1, 1e-3);
    EXPECT_EQ(keys(b["forecast_market"]), (std::vector<std::string>{"1", "5", "10", "20"}));
    EXPECT_NEAR(b["forecast_market"]["20"].get<double>(), 750.0 * std::pow(1.05, 20), 1e-6);
    EXPECT_EQ(b["since_last_update"]["since_date"], "2025-01-30");
    EXPECT_EQ(b["since_last_update"]["total_delta"], 50.0);
    EXPECT_EQ(b["annual_salary"], 52000.0);
    EXPECT_NEAR(b["monthly_contribution_total"].get<double>(), 52000.0 * 0.05 / 12, 1e-9);
    EXPECT_EQ(b["contributions"].size(), 1u);
    EXPECT_EQ(b["currency"], "EUR");
    ASSERT_EQ(b["accounts"].size(), 3u);
    EXPECT_EQ(b["accounts"][1]["amortization"]["payoff_years"], 1.2);
  }
  // Two loads on one day leave one row for it, the debt in the breakdown as stored.
  EXPECT_EQ(snapshots(), R"([
    ["2025-01-30", 700.0, 1450.0, "{\"bank\": 1000.0, \"debt\": 1450.0, \"investment\": 1150.0}"],
    ["2025-01-31", 750.0, 1450.0, "{\"bank\": 1000.0, \"debt\": 1450.0, \"investment\": 1200.0}"]
  ])"_json);
}

TEST_F(Dashboard, AccountsWithoutValueAreLeftOutOfTheBreakdown) {
  account("Empty ISA", "investment");
  auto zero = account("Zero", "other");
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-01', 0)", {zero});
  auto bank = account("Current", "bank");
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-01', 10)", {bank});
  ASSERT_EQ(load().status, 200);
  EXPECT_EQ(snapshots(), R"([["2025-01-31", 10.0, 0.0, "{\"bank\": 10.0}"]])"_json);
}

TEST_F(Dashboard, CurrencySetting) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;  // nothing: a row whose value is NULL
    bool row;
    json want;
  };
  const Row cases[] = {
      {"no row", std::nullopt, false, "GBP"},
      {"stored", "EUR", true, "EUR"},
      {"returned unchanged", " usd ", true, " usd "},
      {"null value", std::nullopt, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM settings WHERE key = 'currency'");
    if (c.row) {
      exec("INSERT INTO settings (key, value) VALUES ('currency', ?1)",
           {c.stored ? store::Value(*c.stored) : store::Value(nullptr)});
    }
    Reply r = load();
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["currency"], c.want);
  }
}

TEST_F(Dashboard, FiguresThatCannotBeReadOrAreNotFiniteShowAsMissing) {
  struct Case {
    const char* name;
    std::function<void()> store;
    std::vector<const char*> missing;  // members that are null
    bool snapshot_written;
  } cases[] = {
      {"salary that is not a number",
       [this] {
         portfolio::set_setting_value(db_path(), "annual_salary", "fifty thousand");
         portfolio::add_contribution(db_path(), {"Pension", "salary_pct", 0.05, std::nullopt});
       },
       {"annual_salary"},
       true},
      {"contributions adding up past the largest double",
       [this] {
         portfolio::add_contribution(db_path(), {"A", "monthly", 1e308, std::nullopt});
         portfolio::add_contribution(db_path(), {"B", "monthly", 1e308, std::nullopt});
       },
       {"monthly_contribution_total"},
       true},
      {"two bank valuations of 1.7e308",
       [this] {
         for (const char* name : {"Bank A", "Bank B"}) {
           exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-31', ?2)",
                {account(name, "bank"), 1.7e308});
         }
       },
       {"total_value", "total_assets"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM settings");
    exec("DELETE FROM contributions");
    exec("DELETE FROM valuations");
    exec("DELETE FROM accounts");
    exec("DELETE FROM snapshots");
    c.store();
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body.size(), 19u);
    for (const char* member : c.missing) {
      SCOPED_TRACE(member);
      EXPECT_TRUE(r.body[member].is_null());
    }
    EXPECT_EQ(snapshots().size(), c.snapshot_written ? 1u : 0u);
  }
}

TEST_F(Dashboard, StoredDateThatDoesNotParseFailsBeforeAnyWrite) {
  auto bank = account("Old Savings", "bank");
  exec("INSERT INTO cashflows (account_id, date, amount) VALUES (?1, '2024-02-30', -100)", {bank});
  testing::internal::CaptureStderr();
  Reply r = load();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.is_discarded());
  EXPECT_EQ(r.text.find("2024-02-30"), std::string::npos);  // the client gets no details
  EXPECT_NE(log.find("\"Old Savings\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"2024-02-30\""), std::string::npos) << log;
  EXPECT_EQ(snapshots(), json::array());
}

TEST_F(Dashboard, RegisteredAfterTheAccountHistory) {
  const auto& routes = ts.service().routes;
  auto at = [&](const std::string& name) {
    for (std::size_t i = 0; i < routes.size(); ++i) {
      if (routes[i].name == name) return static_cast<long>(i);
    }
    return -1L;
  };
  ASSERT_GE(at("account_history"), 0);
  EXPECT_EQ(at("get_summary"), at("account_history") + 1);
  if (at("get_history") >= 0) {
    EXPECT_EQ(at("get_history"), at("get_summary") + 1);
  }
}

TEST(DashboardFirstRun, TheDemoDataValues) {
  // Outbound lookups fail at once in tests: the figures fall back, the request still succeeds.
  TestService ts;
  auto res = ts.client().Get("/api/summary");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto body = json::parse(res->body);
  EXPECT_EQ(body.size(), 19u);
  EXPECT_FALSE(body["accounts"].empty());
  EXPECT_GT(body["total_assets"].get<double>(), 0.0);
  // The seeded history lies before today, so today's load reports a change against it.
  EXPECT_TRUE(body["since_last_update"].is_object());
}

}  // namespace
