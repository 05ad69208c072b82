#include "finance_lib/portfolio/dashboard.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"
#include "tests/support/market_stub.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

const auto TODAY = ymd(2025, 1, 31);

TEST(CategoryBreakdown, ByFirstAppearanceOverAccountsWithAValue) {
  struct Row {
    const char* category;
    std::optional<double> value;
  };
  const Row accounts[] = {
      {"bank", 100},  {"debt", 1450}, {"bank", -30},         {"house", 0},
      {"other", 5.5}, {"debt", 50},   {"art", std::nullopt},
  };
  std::vector<valuation::ComputedAccount> computed;
  for (const auto& a : accounts) {
    valuation::ComputedAccount c;
    c.category = a.category;
    c.current_value = a.value;
    computed.push_back(c);
  }
  EXPECT_EQ(portfolio::category_breakdown(computed),
            (store::Breakdown{{"bank", 70.0}, {"debt", 1500.0}, {"other", 5.5}}));
}

// The store as the dashboard reads it, valued against a market that answers nothing.
class DashboardTest : public ::testing::Test {
 protected:
  valuation::Summary value() { return portfolio::value_portfolio(s.db, md, TODAY); }
  TempStore s;
  test_support::MarketStub stub;
  market::MarketData md{stub.url(), stub.url()};
};

TEST_F(DashboardTest, AccountsAndTheirRowsComeInTheOrderTheRulesNeed) {
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('b', 'bank'), ('A', 'bank'), ('Z', 'debt'),
                                                 ('ISA', 'investment');
    INSERT INTO valuations (account_id, date, value) VALUES
      (1, '2024-06-01', 900), (1, '2024-01-01', 500), (2, '2024-02-01', 10);
    INSERT INTO cashflows (account_id, date, amount) VALUES (1, '2024-03-01', -100),
                                                             (1, '2023-03-01', -200);
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES
      (4, 'b', 1, 1), (4, 'B', 1, 1), (4, NULL, 1, 1);
  )sql");
  const valuation::Summary summary = value();
  std::vector<std::string> order;
  for (const auto& a : summary.accounts) order.push_back(a.category + ":" + a.name);
  EXPECT_EQ(order, (std::vector<std::string>{"bank:A", "bank:b", "debt:Z", "investment:ISA"}));
  // The latest valuation by date is the value and the last update, whatever the order of entry.
  const auto& b = summary.accounts[1];
  EXPECT_EQ(b.current_value, 900.0);
  EXPECT_EQ(b.last_updated, "2024-06-01");
  std::vector<std::string> symbols;
  for (const auto& h : *summary.accounts[3].holdings) symbols.push_back(h.symbol.value_or("-"));
  EXPECT_EQ(symbols, (std::vector<std::string>{"-", "B", "b"}));
}

TEST_F(DashboardTest, OneLoadWritesTodaysSnapshotOnce) {
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('Current', 'bank'), ('Card', 'debt');
    INSERT INTO valuations (account_id, date, value) VALUES (1, '2025-01-01', 1000),
                                                            (2, '2025-01-01', 300);
    INSERT INTO snapshots (date, total_value, total_debt, breakdown)
      VALUES ('2025-01-30', 600, 300, '{"bank": 900.0, "debt": 300.0}');
  )sql");
  EXPECT_EQ(s.count("snapshots"), 1);
  EXPECT_EQ(value().total_value, 700.0);  // valuing alone writes nothing
  EXPECT_EQ(s.count("snapshots"), 1);
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    const portfolio::Dashboard d = portfolio::build_dashboard(s.db, md, TODAY);
    ASSERT_TRUE(d.since_last_update);
    EXPECT_EQ(d.since_last_update->since_date, "2025-01-30");
    EXPECT_EQ(d.since_last_update->total_delta, 100.0);
    EXPECT_EQ(d.currency, "GBP");
  }
  EXPECT_EQ(s.count("snapshots"), 2);
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots WHERE date = '2025-01-31'"),
            R"({"bank": 1000.0, "debt": 300.0})");
}

TEST_F(DashboardTest, ConversionFollowsTheStoredSettings) {
  test_support::StubListing usd;
  usd.currency = "USD";
  usd.last_price = 200.0;
  usd.closes = {{"2025-01-30", 200.0}};
  stub.set_listing("AAPL", usd);
  test_support::StubListing pair = usd;
  pair.currency = "GBP";
  pair.last_price = 0.8;
  pair.closes = {{"2025-01-30", 0.8}};
  stub.set_listing("USDGBP=X", pair);
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'AAPL', 150, 10);
  )sql");
  struct Row {
    const char* name;
    const char* settings;  // SQL run before valuing
    double want;
  };
  const Row cases[] = {
      {"no setting: as listed", "", 2000.0},
      {"false: as listed", "INSERT INTO settings (key, value) VALUES ('convert_currency', 'false')",
       2000.0},
      {"true, display absent: into pounds",
       "DELETE FROM settings; INSERT INTO settings (key, value) VALUES ('convert_currency', "
       "'true')",
       1600.0},
      {"true, display USD: as listed",
       "INSERT INTO settings (key, value) VALUES ('currency', 'USD')", 2000.0},
      {"anything but true is off",
       "DELETE FROM settings; INSERT INTO settings (key, value) VALUES ('convert_currency', "
       "'TRUE')",
       2000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.settings) s.exec(c.settings);
    EXPECT_NEAR(value().total_value, c.want, 1e-9);
    EXPECT_NEAR(portfolio::build_dashboard(s.db, md, TODAY).summary.total_value, c.want, 1e-9);
  }
}

TEST(ForecastCap, ByLengthOfTrackRecord) {
  struct Row {
    int days;  // 0: no track record
    std::vector<int> horizons;
  };
  const Row cases[] = {
      {0, {1, 5, 10, 20}}, {1, {}},
      {121, {}},           {122, {1}},
      {608, {1}},          {609, {1, 5}},
      {1216, {1, 5}},      {1217, {1, 5, 10}},
      {2433, {1, 5, 10}},  {2434, {1, 5, 10, 20}},
      {-30, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    auto cap = portfolio::detail::forecast_cap_years(c.days / 365.0);
    EXPECT_EQ(cap.has_value(), c.days != 0);
    EXPECT_EQ(portfolio::detail::personal_horizons(cap), c.horizons);
  }
  EXPECT_FALSE(portfolio::detail::forecast_cap_years(std::nullopt));
  EXPECT_NEAR(*portfolio::detail::forecast_cap_years(121 / 365.0), 0.9945, 1e-4);
  EXPECT_NEAR(*portfolio::detail::forecast_cap_years(122 / 365.0), 1.0027, 1e-4);
}

TEST(Salary, ReadAsADecimalNumber) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;
    std::optional<double> want;
  };
  const Row cases[] = {
      {"no row", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"blank", " \t ", std::nullopt},
      {"plain", "52000", 52000.0},
      {"white space around", "  52000\n", 52000.0},
      {"exponent", "5.2e4", 52000.0},
      {"signs and fraction", "+1.5E+1", 15.0},
      {"leading point", ".5", 0.5},
      {"trailing point", "7.", 7.0},
      {"zero", "0", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(portfolio::detail::read_salary(c.stored), c.want);
  }
  for (const char* bad : {"abc", "52,000", "52000 GBP", "0x10", "inf", "nan", "1e999", "e5", "1e",
                          ".", "--1", "1 000"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(portfolio::detail::read_salary(std::string(bad)), std::runtime_error);
  }
}

}  // namespace
