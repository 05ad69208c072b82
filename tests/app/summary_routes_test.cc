/*
 * Checks the JSON the service returns for GET /api/summary, and what each load leaves behind in
 * the store. A test puts rows straight into the database with SQL, or through the portfolio
 * functions, then loads the summary over HTTP and compares both the reply and the snapshots table.
 * A load is therefore not a pure read: it writes the day's snapshot and takes the day's backup
 * when there is none, so rows must be in place before the first load. Tables of cases share one
 * store within a test and clear the rows that matter before each case.
 */
#include "app/summary_routes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/service.h"
#include "finance_lib/portfolio/backups.h"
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
  // The status stays 0 when no response arrived at all, so a test's check for 200 also catches a
  // failed connection. The body is an ordered_json because the order of the members is part of
  // what is tested.
  struct Reply {
    int status = 0;
    std::string text;
    ordered_json body;  // null when the body is not JSON
  };
  // Parsing runs with exceptions off, so a reply that is not JSON still comes back with its status
  // and text, which the tests print when the status is wrong.
  Reply load() {
    auto res = client.Get("/api/summary");
    if (!res) return {};
    return {res->status, res->body, ordered_json::parse(res->body, nullptr, false)};
  }

  const std::filesystem::path& db_path() { return ts.service().store.db_path; }

  // Runs one statement with text and number parameters.
  void exec(const std::string& sql, const std::vector<store::Value>& params = {}) {
    // The database is reached by its path, beside the running service, so a row written here is
    // seen by the next request without passing any check a route would make. That is how the
    // damaged rows get in.
    store::Db db = store::get_db(db_path());
    store::Stmt s(db, sql);
    // SQLite numbers parameters from 1, so params[0] fills ?1.
    for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
    s.run();
  }
  // Adds an account with nothing but a name and a category, and gives its id. The category is not
  // checked here, which lets a test store an unknown one.
  std::int64_t account(const std::string& name, const std::string& category) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "INSERT INTO accounts (name, category) VALUES (?1, ?2)")
        .bind(1, name)
        .bind(2, category)
        .run();
    // SQLite keeps the last row id per connection, so it has to be read from the same handle that
    // did the insert.
    return db.last_insert_rowid();
  }
  // The snapshots as (date, total_value, total_debt, breakdown), by date.
  json snapshots() {
    store::Db db = store::get_db(db_path());
    store::Stmt s(db,
                  "SELECT date, total_value, total_debt, breakdown FROM snapshots ORDER BY date");
    json out = json::array();
    while (s.step()) {
      // The breakdown stays the stored text instead of being parsed, so comparisons also pin its
      // key order and number format.
      out.push_back({s.column_text(0), s.column_double(1), s.column_double(2), s.column_text(3)});
    }
    return out;
  }

  // Declared before the client, which is made from it: members are built in this order and
  // destroyed in reverse.
  TestService ts{test_support::without_demo_data};
  httplib::Client client = ts.client();
};

// Gives the member names in the order they stand in the reply, which only an ordered_json
// preserves.
std::vector<std::string> keys(const ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

TEST_F(Dashboard, EmptyStore) {
  Reply r = load();
  ASSERT_EQ(r.status, 200);
  // Pins the order of the 21 members. The comparison after this one parses into a plain json,
  // which ignores order, and so checks only the values.
  EXPECT_EQ(keys(r.body),
            (std::vector<std::string>{
                "accounts", "total_value", "total_assets", "total_debt", "blended_xirr",
                "blended_market_rate", "xirr_coverage", "xirr_track_years", "liquidity",
                "prices_as_of", "forecast", "forecast_market", "forecast_cap_years", "today",
                "since_last_update", "annual_salary", "monthly_contribution_total",
                "contributions", "currency", "unreadable", "backup_problem"}));
  EXPECT_EQ(json::parse(r.text), R"({
    "accounts": [], "total_value": 0.0, "total_assets": 0.0, "total_debt": 0.0,
    "blended_xirr": null, "blended_market_rate": null, "xirr_coverage": null,
    "xirr_track_years": null, "liquidity": {"liquid": 0.0, "illiquid": 0.0}, "prices_as_of": null,
    "forecast": {}, "forecast_market": {}, "forecast_cap_years": null, "today": "2025-01-31",
    "since_last_update": null, "annual_salary": null, "monthly_contribution_total": 0.0,
    "contributions": [], "currency": "GBP", "unreadable": [], "backup_problem": null})"_json);
  // Even a store without accounts gets a row for today, with zero totals and an empty breakdown.
  EXPECT_EQ(snapshots(), R"([["2025-01-31", 0.0, 0.0, "{}"]])"_json);
}

// One store with an asset of each kind and a debt, so every expected figure can be worked out by
// hand: 1000 in the bank plus a holding worth 1200, less 1450 owed, is 750.
TEST_F(Dashboard, ForecastsSnapshotAndSettings) {
  auto bank = account("Savings", "bank");
  // Money paid in is negative. This payment and the holding's purchase fall on the same day, 365
  // days before today, which makes the track record exactly one year.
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
  // The spaces are deliberate: the salary must still be read as 52000. The currency, by contrast,
  // is returned as stored.
  portfolio::set_setting_value(db_path(), "annual_salary", " 52000 ");
  portfolio::set_setting_value(db_path(), "currency", "EUR");
  portfolio::add_contribution(db_path(), {"Pension", "salary_pct", 0.05, std::nullopt});

  // The second load finds the snapshot the first one wrote for today. It must still compare with
  // 2025-01-30, giving 750 - 700 = 50, and not with today's own row, which would give 0.
  for (int load_number = 1; load_number <= 2; ++load_number) {
    SCOPED_TRACE(load_number);
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    const ordered_json& b = r.body;
    EXPECT_EQ(b["total_value"], 750.0);
    EXPECT_EQ(b["xirr_track_years"], 1.0);
    // A year of track record caps the personal forecast at three years.
    EXPECT_EQ(b["forecast_cap_years"], 3.0);
    // Of the horizons 1, 5, 10 and 20 only the first lies within the three-year cap.
    EXPECT_EQ(keys(b["forecast"]), (std::vector<std::string>{"1"}));
    // The 2000 paid in is worth 2200 a year later, a return of 10%, so the personal forecast for
    // one year is 750 * 1.1 = 825.
    EXPECT_NEAR(b["forecast"]["1"].get<double>(), 750.0 * 1.1, 1e-3);
    EXPECT_EQ(keys(b["forecast_market"]), (std::vector<std::string>{"1", "5", "10", "20"}));
    // The market forecast is not cut by the cap. It grows at 5%, the holding's manual growth rate:
    // 750 * 1.05^20 is about 1989.97.
    EXPECT_NEAR(b["forecast_market"]["20"].get<double>(), 750.0 * std::pow(1.05, 20), 1e-6);
    EXPECT_EQ(b["since_last_update"]["since_date"], "2025-01-30");
    EXPECT_EQ(b["since_last_update"]["total_delta"], 50.0);
    EXPECT_EQ(b["annual_salary"], 52000.0);
    // A salary_pct contribution is a share of the yearly salary spread over twelve months: 52000 *
    // 0.05 / 12 is about 216.67.
    EXPECT_NEAR(b["monthly_contribution_total"].get<double>(), 52000.0 * 0.05 / 12, 1e-9);
    EXPECT_EQ(b["contributions"].size(), 1u);
    EXPECT_EQ(b["currency"], "EUR");
    ASSERT_EQ(b["accounts"].size(), 3u);
    // Index 1 is the card, although it was created last, so the accounts do not come in order of
    // creation. At 0.219 / 12 interest a month, 1450 takes about 13.8 payments of 120, so the
    // fourteenth clears it, and 14 / 12 years rounds to 1.2.
    EXPECT_EQ(b["accounts"][1]["amortization"]["payoff_years"], 1.2);
  }
  // Two loads on one day leave one row for it, the debt in the breakdown as stored.
  EXPECT_EQ(snapshots(), R"([
    ["2025-01-30", 700.0, 1450.0, "{\"bank\": 1000.0, \"debt\": 1450.0, \"investment\": 1150.0}"],
    ["2025-01-31", 750.0, 1450.0, "{\"bank\": 1000.0, \"debt\": 1450.0, \"investment\": 1200.0}"]
  ])"_json);
}

TEST_F(Dashboard, AccountsWithoutValueAreLeftOutOfTheBreakdown) {
  // Covers both ways of having no value: this account has no valuation or holding at all, the next
  // one has a valuation of 0. Neither may add its category to the breakdown.
  account("Empty ISA", "investment");
  auto zero = account("Zero", "other");
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-01', 0)", {zero});
  auto bank = account("Current", "bank");
  // A valuation from 1 January still counts on the 31st, so the bank account gives the only entry.
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-01', 10)", {bank});
  ASSERT_EQ(load().status, 200);
  EXPECT_EQ(snapshots(), R"([["2025-01-31", 10.0, 0.0, "{\"bank\": 10.0}"]])"_json);
}

TEST_F(Dashboard, CurrencySetting) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;  // nothing: a row whose value is NULL
    // Needed beside the stored value, because a missing row and a row holding NULL give different
    // replies: GBP for the first, null for the second.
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
    // Removes what the case before stored, so that "no row" really means none and the insert does
    // not meet an existing key.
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

// JSON has no infinity or NaN, so a figure that overflows has to be reported as null while the
// request as a whole still succeeds.
TEST_F(Dashboard, FiguresThatCannotBeReadOrAreNotFiniteShowAsMissing) {
  struct Case {
    const char* name;
    // Run inside the loop, after the tables are cleared, and not when the table of cases is built.
    std::function<void()> store;
    std::vector<const char*> missing;  // members that are null
    // False where the net worth itself is not finite: no snapshot is then stored for the day. A
    // bad salary or contribution total does not touch the net worth, so the snapshot is still
    // written.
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
         // Each amount fits in a double, whose largest value is about 1.8e308, but their sum of
         // 2e308 does not.
         portfolio::add_contribution(db_path(), {"A", "monthly", 1e308, std::nullopt});
         portfolio::add_contribution(db_path(), {"B", "monthly", 1e308, std::nullopt});
       },
       {"monthly_contribution_total"},
       true},
      {"two bank valuations of 1.7e308",
       [this] {
         for (const char* name : {"Bank A", "Bank B"}) {
           // The sum of 3.4e308 overflows in the same way, this time in the assets and so in the
           // net worth.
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
    // All cases load on the same fixed day, so a row left by an earlier case would hide that the
    // last one writes none.
    exec("DELETE FROM snapshots");
    c.store();
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    // Has to come before the lookups: on a body that is not const, operator[] adds an absent
    // member as null, and the null check alone would pass for a member that is missing.
    EXPECT_EQ(r.body.size(), 21u);
    for (const char* member : c.missing) {
      SCOPED_TRACE(member);
      EXPECT_TRUE(r.body[member].is_null());
    }
    EXPECT_EQ(snapshots().size(), c.snapshot_written ? 1u : 0u);
  }
}

// A row changed by hand into something that cannot be read is set aside and named, with its
// id to delete it by; the rest of the store loads and is valued without it.
TEST_F(Dashboard, RowsThatCannotBeReadAreNamedAndLeftOut) {
  struct Case {
    // Besides the damage, each case states the exact notice expected and what remains of the
    // accounts and the total, so a damaged row that still slipped into a figure would show.
    const char* name;
    // Damages the store beside the account "Savings" (bank, valued 100); gives the id named.
    std::function<std::int64_t(std::int64_t savings)> damage;
    const char* kind;
    // The 0 stands for null in the reply, used for accounts and snapshots, which belong to no
    // account.
    std::int64_t account_id;  // the account the row belongs to ("Savings" 1, "ISA" 2), or 0
    // The sentence quotes the stored text, except for the name that is not valid UTF-8: JSON
    // cannot carry it, so that account is named by its id.
    const char* reason;
    std::vector<std::string> accounts;  // the accounts valued, by name
    double total_value;
  } cases[] = {
      {"account of an unknown type",
       [this](std::int64_t) { return account("Odd", "crypto"); },
       "account",
       0,
       R"(The account "Odd" is of a type Korvel does not know ("crypto").)",
       {"Savings"},
       100.0},
      {"account whose interest rate is text",
       [this](std::int64_t) {
         auto id = account("Loan", "debt");
         exec("UPDATE accounts SET interest_rate = 'high' WHERE id = ?1", {id});
         return id;
       },
       "account",
       0,
       R"(The account "Loan" has an interest rate that is not a number ("high").)",
       {"Savings"},
       100.0},
      {"account whose name is not text",
       [this](std::int64_t) { return account("\xff\xfe", "bank"); },
       "account",
       0,
       "An account's name (account 2) is not readable text.",
       {"Savings"},
       100.0},
      {"cash flow dated on a day that does not exist",
       [this](std::int64_t savings) {
         // 2024 is a leap year, but its February still ends on the 29th, so a check of the format
         // alone would let this date through.
         exec("INSERT INTO cashflows (account_id, date, amount) VALUES (?1, '2024-02-30', -100)",
              {savings});
         return std::int64_t{1};
       },
       "cash_flow",
       1,
       R"(A cash flow of "Savings" has a date that is not a date ("2024-02-30").)",
       {"Savings"},
       100.0},
      {"valuation dated x",
       [this](std::int64_t savings) {
         // As text, "x" sorts after every date that starts with a digit. Were it compared that
         // way, this would be the latest valuation and the total would be 5000 instead of 100.
         exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, 'x', 5000)", {savings});
         return std::int64_t{2};
       },
       "valuation",
       1,
       R"(A valuation of "Savings" has a date that is not a date ("x").)",
       {"Savings"},
       100.0},
      {"valuation whose value is text",
       [this](std::int64_t savings) {
         // Dated a day after the good valuation, so the account must fall back to the earlier 100
         // and not to nothing. SQLite keeps text in a number column when it cannot convert it.
         exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-02', 'lots')",
              {savings});
         return std::int64_t{2};
       },
       "valuation",
       1,
       R"(A valuation of "Savings" has a value that is not a number ("lots").)",
       {"Savings"},
       100.0},
      {"holding whose units are text",
       [this](std::int64_t) {
         auto isa = account("ISA", "investment");
         exec(
             "INSERT INTO holdings (account_id, symbol, avg_price, units, current_value) VALUES "
             "(?1, NULL, 10, 'abc', 50)",
             {isa});
         // A sound holding beside the damaged one: only the row is set aside, not its account, so
         // the total is 100 + 30 = 130.
         exec(
             "INSERT INTO holdings (account_id, symbol, avg_price, units, current_value) VALUES "
             "(?1, NULL, 10, 2, 30)",
             {isa});
         return std::int64_t{1};
       },
       "holding",
       2,
       R"(A holding in "ISA" has a number of units that is not a number ("abc").)",
       {"Savings", "ISA"},
       130.0},
      {"holding bought on the 45th of the 13th month",
       [this](std::int64_t savings) {
         // Here the damaged holding is the only one. The account is still listed, but the 50 is
         // not counted.
         auto isa = account("ISA", "investment");
         exec(
             "INSERT INTO holdings (account_id, symbol, avg_price, units, current_value, "
             "buy_date) VALUES (?1, NULL, 10, 1, 50, '2026-13-45')",
             {isa});
         (void)savings;
         return std::int64_t{1};
       },
       "holding",
       2,
       R"(A holding in "ISA" has a buy date that is not a date ("2026-13-45").)",
       {"Savings", "ISA"},
       100.0},
      {"snapshot whose breakdown is not JSON",
       [this](std::int64_t) {
         // Stored before the load writes today's snapshot, so this row has id 1.
         exec(
             "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
             "('2025-01-10', 1, 0, '{not json')");
         return std::int64_t{1};
       },
       "snapshot",
       0,
       "The net-worth snapshot of 2025-01-10 has a breakdown by category that cannot be read.",
       {"Savings"},
       100.0},
      {"snapshot dated x",
       [this](std::int64_t) {
         exec(
             "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
             "('x', 1, 0, '{}')");
         return std::int64_t{1};
       },
       "snapshot",
       0,
       R"(A net-worth snapshot has a date that is not a date ("x").)",
       {"Savings"},
       100.0},
      {"snapshot whose net worth is text",
       [this](std::int64_t) {
         exec(
             "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
             "('2025-01-10', 'a lot', 0, '{}')");
         return std::int64_t{1};
       },
       "snapshot",
       0,
       R"(The net-worth snapshot of 2025-01-10 has a net worth that is not a number ("a lot").)",
       {"Savings"},
       100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"holdings", "cashflows", "valuations", "accounts", "snapshots"}) {
      // A table name cannot be bound as a parameter, so it is joined into the statement; in the
      // next one it is a plain value and can be bound.
      exec(std::string("DELETE FROM ") + table);
      // SQLite keeps the last AUTOINCREMENT id of each table here. Clearing it makes ids start at
      // 1 again, which the cases rely on: "Savings" is account 1 with valuation 1, so a second
      // valuation is number 2.
      exec("DELETE FROM sqlite_sequence WHERE name = ?1", {std::string(table)});
    }
    auto savings = account("Savings", "bank");
    exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, '2025-01-01', 100)",
         {savings});
    const std::int64_t id = c.damage(savings);
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    // Exactly one notice is expected, so damage to one row may not cause a second. Comparing
    // ordered_json values also checks the order of the four members.
    ordered_json want = ordered_json::array(
        {{{"kind", c.kind}, {"id", id}, {"account_id", nullptr}, {"reason", c.reason}}});
    if (c.account_id) want[0]["account_id"] = c.account_id;
    EXPECT_EQ(r.body["unreadable"], want);
    std::vector<std::string> names;
    for (const auto& a : r.body["accounts"]) names.push_back(a["name"]);
    // Both lists are sorted because this test is about which accounts are valued, not their order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.accounts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_DOUBLE_EQ(r.body["total_value"].get<double>(), c.total_value);
    // Today's snapshot is written from what could be read.
    EXPECT_NE(snapshots().dump().find("2025-01-31"), std::string::npos);
  }
}

// Whatever the dashboard names can be deleted by the route of its kind, after which it loads
// without a notice; the history and the change since the last update pass over a snapshot that
// cannot be read.
TEST_F(Dashboard, UnreadableRowsCanBeDeleted) {
  // One unreadable row of each of three kinds, account, valuation and snapshot, to be removed
  // through three different routes.
  auto odd = account("Odd", "crypto");
  auto savings = account("Savings", "bank");
  exec("INSERT INTO valuations (account_id, date, value) VALUES (?1, 'x', 1)", {savings});
  // The damaged snapshot goes in first and gets id 1, the id deleted below. It is also the later
  // of the two, so a search for the last update has to step over it.
  exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
      "('2025-01-20', 7, 0, '{not json'), ('2025-01-10', 5, 0, '{\"bank\": 5}')");
  Reply r = load();
  ASSERT_EQ(r.status, 200) << r.text;
  ASSERT_EQ(r.body["unreadable"].size(), 3u) << r.body["unreadable"].dump();
  // Compared with the readable snapshot before the damaged one.
  EXPECT_EQ(r.body["since_last_update"]["since_date"], "2025-01-10");
  auto history = client.Get("/api/history");
  ASSERT_TRUE(history);
  // Today's row comes from the load above. It is 0 because the only valuation of "Savings" is
  // unreadable and "Odd" is left out.
  EXPECT_EQ(json::parse(history->body), R"([
    {"date": "2025-01-10", "total_value": 5.0, "total_debt": 0.0},
    {"date": "2025-01-31", "total_value": 0.0, "total_debt": 0.0}])"_json);

  EXPECT_EQ(client.Delete("/api/accounts/" + std::to_string(odd))->status, 200);
  EXPECT_EQ(client.Delete("/api/accounts/" + std::to_string(savings) + "/valuations/1")->status,
            200);
  auto gone = client.Delete("/api/history/snapshots/1");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 200);
  EXPECT_EQ(gone->body, R"({"ok":true})");
  // A snapshot already gone is no error.
  EXPECT_EQ(client.Delete("/api/history/snapshots/1")->body, R"({"ok":true})");
  r = load();
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["unreadable"], ordered_json::array());
  // The readable snapshot of 2025-01-10 and today's remain; the second load has replaced today's
  // row, not added one.
  EXPECT_EQ(snapshots().size(), 2u);
}

TEST_F(Dashboard, RegisteredAfterTheAccountHistory) {
  const auto& routes = ts.service().routes;
  // Gives a route's position in the list, or -1 when no route has that name.
  auto at = [&](const std::string& name) {
    for (std::size_t i = 0; i < routes.size(); ++i) {
      if (routes[i].name == name) return static_cast<long>(i);
    }
    return -1L;
  };
  // Stops the test when the route is absent: with -1 for it, a summary route at position 0 would
  // pass as coming right after.
  ASSERT_GE(at("account_history"), 0);
  EXPECT_EQ(at("get_summary"), at("account_history") + 1);
  // The history route's place is checked only when it is registered.
  if (at("get_history") >= 0) {
    EXPECT_EQ(at("get_history"), at("get_summary") + 1);
  }
}

// Does not use the fixture, which leaves the demo data out. The checks are for presence and sign
// instead of exact figures.
TEST(DashboardFirstRun, TheDemoDataValues) {
  // Outbound lookups fail at once in tests: the figures fall back, the request still succeeds.
  TestService ts;
  auto res = ts.client().Get("/api/summary");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto body = json::parse(res->body);
  EXPECT_EQ(body.size(), 21u);
  EXPECT_EQ(body["unreadable"], json::array());
  EXPECT_FALSE(body["accounts"].empty());
  EXPECT_GT(body["total_assets"].get<double>(), 0.0);
  // The seeded history lies before today, so today's load reports a change against it.
  EXPECT_TRUE(body["since_last_update"].is_object());
}

// A Korvel left running takes the day's backup at the first load of a day that has none, and
// only then; one that cannot be written is said on the dashboard, which loads all the same.
TEST_F(Dashboard, FirstLoadOfTheDayTakesTheDaysBackup) {
  const std::filesystem::path data_dir = ts.service().store.data_dir;
  auto dailies = [&] {
    int n = 0;
    for (const auto& f : portfolio::list_backups(data_dir)) {
      // The comparison adds 1 for a daily backup and 0 for one made for another reason.
      n += f.id.reason == portfolio::BackupReason::daily;
    }
    return n;
  };
  // As on a later day than the start's: no backup of today yet.
  std::filesystem::remove_all(portfolio::backups_dir(data_dir));
  // Confirms the starting point, since a backup left from the service's start would make the count
  // of 1 below prove nothing.
  ASSERT_EQ(dailies(), 0);
  // The first load brings the count to 1 and the second must leave it there.
  for (int load_number = 1; load_number <= 2; ++load_number) {
    Reply r = load();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["backup_problem"], nullptr);
    EXPECT_EQ(dailies(), 1) << "after load " << load_number;
  }
}

TEST_F(Dashboard, ADaysBackupThatCannotBeTakenIsSaid) {
  const std::filesystem::path backups = portfolio::backups_dir(ts.service().store.data_dir);
  std::filesystem::remove_all(backups);
  // A plain file at that path keeps the folder from being created. The temporary stream closes at
  // the end of the statement, so the file is in place before the load.
  std::ofstream(backups) << "a file where the folder belongs";
  account("Savings", "bank");
  // Capture surrounds only the load and ends before the first assertion, so a failing check cannot
  // leave stderr redirected.
  testing::internal::CaptureStderr();
  Reply r = load();
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["backup_problem"], portfolio::DAILY_BACKUP_FAILED);
  // The failed backup costs only its own notice: the account is still listed.
  EXPECT_EQ(r.body["accounts"].size(), 1u);
  EXPECT_NE(logged.find("WARN backup: the day's backup"), std::string::npos) << logged;
}

}  // namespace
