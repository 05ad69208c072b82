/*
 * Checks how one account's stored rows turn into its value, cost basis, rates and the flows kept
 * for the blend. Tests write rows through the fixture's helpers, put prices and index figures into
 * `quotes`, then call `value(id)`, which returns the account's figures with `flows` and
 * `flow_value` beside them. Investments are valued from their holdings; other accounts take their
 * latest valuation, which a benchmark may move for a pension, or else the money paid in. Money
 * paid in is a negative flow. Table rows share one book, so figures an earlier row put into
 * `quotes` remain for later ones.
 */
#include "finance_lib/valuation/account.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/finance_lib/valuation/valuation_fixture.h"

namespace {

using namespace valuation_test;
using quotes::HpiCagr;
using quotes::HpiLatest;
using quotes::HpiMonth;
using quotes::ListedPrice;
using quotes::TrailingReturn;
using valuation::AccountValuation;
using valuation::CashFlow;

using AccountTest = BookFixture;

// Both rates must be absent, or both present and within `tol`. On a mismatch `ASSERT_EQ` returns
// from this helper, which keeps the next lines from reading an absent `got`; the calling test then
// carries on.
void expect_rate(const std::optional<double>& got, std::optional<double> want, double tol) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (want) {
    EXPECT_NEAR(*got, *want, tol);
  }
}

TEST_F(AccountTest, InvestmentAccountsValueTheirHoldings) {
  struct Row {
    const char* name;
    std::vector<HoldingSpec> holdings;
    std::optional<double> value;
    std::optional<double> cost;
    std::optional<double> xirr;
    std::size_t flows;
    std::optional<double> flow_value;
    int undated;
  };
  // Only dated holdings feed the rate. In the mixed row the value is 1100 + 700 = 1800 and the
  // cost 1500, but `flow_value` is 1100 alone, and 1000 growing to 1100 over 365 days gives 0.1.
  // Counting the undated 700 without its cost among the flows would inflate the rate. A holding
  // bought today has had no time to grow, so it has no rate, though its flow and value are still
  // handed on.
  const Row cases[] = {
      {"no holdings", {}, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, 0},
      {"all undated",
       {{std::nullopt, 100, 1, std::nullopt, std::nullopt, 120},
        {std::nullopt, 200, 1, "", std::nullopt, 180}},
       300.0,
       300.0,
       std::nullopt,
       0,
       std::nullopt,
       2},
      {"one dated, one undated: the rate covers the dated one",
       {{std::nullopt, 1000, 1, days_ago(365), std::nullopt, 1100},
        {std::nullopt, 500, 1, std::nullopt, std::nullopt, 700}},
       1800.0,
       1500.0,
       0.1,
       1,
       1100.0,
       1},
      {"bought today: no rate, but flows and value for the blend",
       {{std::nullopt, 1000, 1, days_ago(0), std::nullopt, 1050}},
       1050.0,
       1000.0,
       std::nullopt,
       1,
       1050.0,
       0},
      {"cost 0 is still a cost",
       {{std::nullopt, 0, 5, std::nullopt, std::nullopt, std::nullopt}},
       0.0,
       0.0,
       std::nullopt,
       0,
       std::nullopt,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = account(c.name, "investment");
    for (const auto& h : c.holdings) holding(id, h);
    AccountValuation v = value(id);
    const auto& a = v.account;
    EXPECT_EQ(a.current_value, c.value);
    EXPECT_EQ(a.cost_basis, c.cost);
    expect_rate(a.xirr, c.xirr, 1e-6);
    EXPECT_EQ(v.flows.size(), c.flows);
    EXPECT_EQ(v.flow_value, c.flow_value);
    EXPECT_EQ(a.undated_holdings, c.undated);
    // An investment that holds nothing still has a list, an empty one, where other accounts have
    // none.
    ASSERT_TRUE(a.holdings);
    EXPECT_EQ(a.holdings->size(), c.holdings.size());
    EXPECT_EQ(a.value_method, "holdings");
    EXPECT_FALSE(a.hpi);
    EXPECT_FALSE(a.last_updated);
  }
}

TEST_F(AccountTest, InvestmentFlowsAreTheDatedCosts) {
  auto id = account("ISA", "investment");
  holding(id, {std::nullopt, 25, 40, days_ago(365), std::nullopt, 1100});
  AccountValuation v = value(id);
  ASSERT_EQ(v.flows.size(), 1u);
  EXPECT_EQ(v.flows[0].date, TODAY - days{365});
  // Unit cost 25 times quantity 40, negative because it is money paid in; the 1100 has no part in
  // it.
  EXPECT_EQ(v.flows[0].amount, -1000.0);
}

TEST_F(AccountTest, MarketRateIsWeightedByValue) {
  auto id = account("ISA", "investment");
  holding(id, {std::nullopt, 1, 1, std::nullopt, 0.10, 600});
  holding(id, {std::nullopt, 1, 1, std::nullopt, 0.05, 400});
  holding(id, {std::nullopt, 1, 1, std::nullopt, std::nullopt, 500});  // no rate: no weight
  // (0.10 × 600 + 0.05 × 400) / 1000 = 0.08. With the unrated 500 in the divisor it would be about
  // 0.053.
  expect_rate(value(id).account.market_rate, 0.08, 1e-12);

  // Rated holdings whose values sum to 0 give no rate rather than a division by zero.
  auto zero = account("Empty ISA", "investment");
  holding(zero, {std::nullopt, 1, 1, std::nullopt, 0.05, 0});
  EXPECT_FALSE(value(zero).account.market_rate);
}

TEST_F(AccountTest, BankWithOneDepositAYearAgo) {
  auto id = account("Savings", "bank");
  cashflow(id, days_ago(365), -1000);
  // With no valuation the value is the money paid in, so 1000 in and 1000 now gives a rate of 0,
  // and the date of the flow serves as the last update.
  AccountValuation v = value(id);
  const auto& a = v.account;
  EXPECT_EQ(a.current_value, 1000.0);
  EXPECT_EQ(a.value_method, "manual");
  EXPECT_EQ(a.cost_basis, 1000.0);
  expect_rate(a.xirr, 0.0, 1e-6);
  EXPECT_EQ(a.last_updated, days_ago(365));
  EXPECT_EQ(v.flow_value, 1000.0);

  nlohmann::ordered_json j = to_json(a);
  // The names are checked before the lookups below because `operator[]` on a non-const JSON object
  // adds a null member for a key it lacks; a missing `holdings` would otherwise pass as null.
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"id", "name", "category", "current_value", "cost_basis",
                                      "xirr", "market_rate", "value_method", "holdings",
                                      "undated_holdings", "hpi", "interest_rate", "monthly_payment",
                                      "amortization", "last_updated", "liquid"}));
  EXPECT_EQ(j["holdings"], nullptr);
  EXPECT_EQ(j["undated_holdings"], 0);
  EXPECT_EQ(j["interest_rate"], nullptr);
  EXPECT_EQ(j["monthly_payment"], nullptr);
  EXPECT_EQ(j["amortization"], nullptr);
  EXPECT_EQ(j["liquid"], true);
}

TEST_F(AccountTest, InvestmentJsonHasThirteenMembers) {
  auto id = account("ISA", "investment");
  nlohmann::ordered_json j = to_json(value(id).account);
  EXPECT_EQ(nlohmann::json::parse(j.dump()), R"({
    "id": 1, "name": "ISA", "category": "investment", "current_value": null,
    "cost_basis": null, "xirr": null, "market_rate": null, "value_method": "holdings",
    "holdings": [], "undated_holdings": 0, "hpi": null, "last_updated": null, "liquid": true
  })"_json);
  // `nlohmann::json` sorts its keys, so the comparison above says nothing about the order of
  // members and this check is needed. Investments leave out the three debt members that a bank
  // account carries as null: 16 less 3 is 13.
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"id", "name", "category", "current_value", "cost_basis",
                                      "xirr", "market_rate", "value_method", "holdings",
                                      "undated_holdings", "hpi", "last_updated", "liquid"}));
}

TEST_F(AccountTest, CashFlowsAndValuations) {
  struct Flow {
    std::string date;
    double amount;
  };
  struct Row {
    const char* name;
    std::vector<Flow> cashflows;
    std::vector<Flow> valuations;
    std::optional<double> value;
    const char* method;
    std::optional<double> cost;
    std::optional<double> xirr;
    double tolerance;
    std::vector<CashFlow> flows;
    std::optional<double> flow_value;
    std::optional<std::string> last_updated;
  };
  const sys_days two_years_ago = TODAY - days{730};
  // Without cash flows the first valuation stands in as money paid in on its date: 10000 to 12100
  // over 730 days is a factor of 1.21, so 0.1 a year. Where flows exist, valuations add none. The
  // cost basis sums the payments in, so the withdrawal of 2000 leaves it at 10000; with x as the
  // yearly growth factor, 10000x² = 2000x + 8800 gives x = 1.0434.
  const Row cases[] = {
      {"withdrawal only",
       {{days_ago(100), 500}},
       {},
       std::nullopt,
       "manual",
       std::nullopt,
       std::nullopt,
       0,
       {{TODAY - days{100}, 500}},
       std::nullopt,
       days_ago(100)},
      {"synthetic first flow: 10000 to 12100 over 730 days",
       {},
       {{days_ago(730), 10000}, {days_ago(0), 12100}},
       12100.0,
       "manual_valuation",
       std::nullopt,
       0.1,
       1e-7,
       {{two_years_ago, -10000}},
       12100.0,
       days_ago(0)},
      {"single valuation today: no rate, out of the blend",
       {},
       {{days_ago(0), 5000}},
       5000.0,
       "manual_valuation",
       std::nullopt,
       std::nullopt,
       0,
       {{TODAY, -5000}},
       std::nullopt,
       days_ago(0)},
      {"valuation wins over the money paid in; both signs of flow kept",
       {{days_ago(730), -10000}, {days_ago(365), 2000}},
       {{days_ago(400), 9000}, {days_ago(10), 8800}},
       8800.0,
       "manual_valuation",
       10000.0,
       0.0433981132,
       1e-8,
       {{two_years_ago, -10000}, {TODAY - days{365}, 2000}},
       8800.0,
       days_ago(10)},
      {"no flows, no valuations",
       {},
       {},
       std::nullopt,
       "manual",
       std::nullopt,
       std::nullopt,
       0,
       {},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = account(c.name, "other");
    for (const auto& f : c.cashflows) cashflow(id, f.date, f.amount);
    for (const auto& f : c.valuations) valuation(id, f.date, f.amount);
    AccountValuation v = value(id);
    EXPECT_EQ(v.account.current_value, c.value);
    EXPECT_EQ(v.account.value_method, c.method);
    EXPECT_EQ(v.account.cost_basis, c.cost);
    expect_rate(v.account.xirr, c.xirr, c.tolerance);
    ASSERT_EQ(v.flows.size(), c.flows.size());
    for (std::size_t i = 0; i < c.flows.size(); ++i) {
      EXPECT_EQ(v.flows[i].date, c.flows[i].date);
      EXPECT_EQ(v.flows[i].amount, c.flows[i].amount);
    }
    // An account can list a flow and still have no `flow_value`: one first valued today has had no
    // time to grow, and one with just a withdrawal has no value.
    EXPECT_EQ(v.flow_value.has_value(), c.flow_value.has_value());
    if (c.flow_value) {
      EXPECT_NEAR(*v.flow_value, *c.flow_value, 1e-9);
    }
    EXPECT_EQ(v.account.last_updated, c.last_updated);
    EXPECT_FALSE(v.account.hpi);
    EXPECT_FALSE(v.account.market_rate);
  }
}

TEST_F(AccountTest, HouseWithEveryIndexLookupFailing) {
  auto id = account("Home", "house");
  valuation(id, "2020-06-15", 250000);
  valuation(id, "2024-06-01", 300000);
  // Nothing was put into `quotes`, and that may cost the account its index figures but not its
  // value, which is still the latest valuation. `hpi` stays present, with four null members.
  AccountValuation v = value(id);
  EXPECT_EQ(v.account.current_value, 300000.0);
  EXPECT_EQ(v.account.value_method, "manual_valuation");
  EXPECT_FALSE(v.account.market_rate);
  ASSERT_TRUE(v.account.hpi);
  EXPECT_EQ(nlohmann::json::parse(to_json(*v.account.hpi).dump()), R"({
    "latest_date": null, "annual_change_pct": null, "cagr_10y": null,
    "implied_value_if_tracking_index": null})"_json);
}

TEST_F(AccountTest, HouseTrackedAgainstTheIndex) {
  // The index doubled over the ten years to 2024-11, and stood at 100 in 2020-06.
  const double ten_years =
      static_cast<double>(
          (sys_days{2024y / November / 1d} - sys_days{2014y / November / 1d}).count()) /
      365.0;
  // The years are counted as days over 365: 3653 days make about 10.008 years, so a doubling is
  // about 0.0717 a year.
  quotes.hpi_latest = HpiLatest{"2024-11", 290000, 120.0, 0.021};
  quotes.hpi_cagr = HpiCagr{std::pow(2.0, 1.0 / ten_years) - 1.0, 10};
  quotes.hpi_months["2024-11"] = HpiMonth{120.0, 290000};
  quotes.hpi_months["2014-11"] = HpiMonth{60.0, 190000};
  quotes.hpi_months["2020-06"] = HpiMonth{100.0, 250000};
  auto id = account("Home", "house");
  valuation(id, "2020-06-15", 300000);
  valuation(id, "2024-06-01", 320000);
  AccountValuation v = value(id);
  const auto& a = v.account;
  EXPECT_EQ(a.current_value, 320000.0);  // the implied value is shown, never used
  EXPECT_EQ(a.value_method, "manual_valuation");
  ASSERT_TRUE(a.hpi);
  EXPECT_EQ(a.hpi->latest_date, "2024-11");
  expect_rate(a.hpi->annual_change_pct, 0.021, 1e-12);
  // Tracking starts from the first valuation and the index of its month: 300000 × 120 / 100 =
  // 360000. The later valuation of 320000 plays no part in it.
  expect_rate(a.hpi->implied_value_if_tracking_index, 360000.0, 1e-6);
  expect_rate(a.hpi->cagr_10y, std::pow(2.0, 1.0 / ten_years) - 1.0, 1e-12);
  EXPECT_EQ(a.market_rate, a.hpi->cagr_10y);
  // Synthetic first flow: the first valuation paid in on its date.
  ASSERT_EQ(v.flows.size(), 1u);
  EXPECT_EQ(v.flows[0].amount, -300000.0);
  EXPECT_TRUE(a.xirr);
}

TEST_F(AccountTest, NoValuationMeansNoIndexOrBenchmark) {
  // Figures the accounts could read, were they valued against the index or the benchmark.
  quotes.hpi_latest = HpiLatest{"2024-11", 290000, 120.0, 0.021};
  quotes.hpi_cagr = HpiCagr{0.07, 10};
  quotes.prices["BENCH"] = ListedPrice{110.0, "GBP", {}};
  quotes.returns["BENCH"] = TrailingReturn{0.05, 2.0};
  // This price is stored for the very day of the payments, so rolling forward from a cash flow
  // would find it and show as a changed value.
  quotes.prices_on[{"BENCH", TODAY - days{365}}] = 100.0;
  auto house = account("Home", "house");
  cashflow(house, days_ago(365), -200000);
  auto pension = account("SIPP", "pension");
  set(pension, "benchmark_ticker", std::string("BENCH"));
  cashflow(pension, days_ago(365), -5000);
  for (auto id : {house, pension}) {
    AccountValuation v = value(id);
    EXPECT_FALSE(v.account.hpi);
    EXPECT_FALSE(v.account.market_rate);
    EXPECT_EQ(v.account.value_method, "manual");
    // Each value equals the money paid in, 200000 and 5000. The house has no `hpi` at all here,
    // unlike a valued house whose lookups failed.
    EXPECT_EQ(v.account.current_value, v.account.cost_basis);
  }
}

TEST_F(AccountTest, PensionRolledForwardByItsBenchmark) {
  const std::string last_date = "2024-12-02";
  const sys_days last_day{2024y / December / 2d};
  // What the market makes of a benchmark: its price now, its close near the valuation's day and
  // its trailing return.
  struct Benchmark {
    std::optional<double> now;
    std::optional<double> then;
    std::optional<double> trailing;
  };
  const double trailing = 0.1165;

  struct Row {
    const char* name;
    std::optional<std::string> benchmark;
    std::optional<Benchmark> quoted;
    double value;
    const char* method;
    std::optional<double> market_rate;
  };
  // The value rolls forward by the ratio of the two prices, 30000 × 110 / 100 = 33000; if either
  // is unknown or 0, the last valuation stands. The market rate comes from the trailing return by
  // itself, so it is still shown in rows where the value could not be rolled.
  const Row cases[] = {
      {"price then 100, now 110", "BENCH1", Benchmark{110.0, 100.0, trailing}, 33000.0,
       "benchmark_interpolated", trailing},
      {"price now 0: last valuation stands", "BENCH2", Benchmark{0.0, 100.0, trailing}, 30000.0,
       "manual_valuation", trailing},
      {"no price then: last valuation stands", "BENCH3", Benchmark{110.0, std::nullopt, 0.1195},
       30000.0, "manual_valuation", 0.1195},
      {"price then 0: last valuation stands", "BENCH4", Benchmark{110.0, 0.0, trailing}, 30000.0,
       "manual_valuation", trailing},
      {"no price now: last valuation stands", "BENCH5", Benchmark{std::nullopt, 100.0, trailing},
       30000.0, "manual_valuation", trailing},
      {"unknown benchmark", "NOPE", std::nullopt, 30000.0, "manual_valuation", std::nullopt},
      {"empty benchmark: nothing read", "", Benchmark{110.0, 100.0, trailing}, 30000.0,
       "manual_valuation", std::nullopt},
      {"no benchmark", std::nullopt, std::nullopt, 30000.0, "manual_valuation", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each quoted row has its own symbol because its prices stay in `quotes` for the rows after
    // it. `then` is stored even when absent, which stands for a lookup that finds no close.
    if (c.quoted) {
      const std::string& symbol = *c.benchmark;
      if (c.quoted->now) quotes.prices[symbol] = ListedPrice{*c.quoted->now, "GBP", {}};
      quotes.prices_on[{symbol, last_day}] = c.quoted->then;
      if (c.quoted->trailing) quotes.returns[symbol] = TrailingReturn{*c.quoted->trailing, 2.0};
    }
    auto id = account(c.name, "pension");
    if (c.benchmark) set(id, "benchmark_ticker", *c.benchmark);
    // An older valuation that must not become the base: the same ratio would turn it into 27500.
    valuation(id, "2023-01-10", 25000);
    valuation(id, last_date, 30000);
    AccountValuation v = value(id);
    ASSERT_TRUE(v.account.current_value);
    EXPECT_NEAR(*v.account.current_value, c.value, 1e-6);
    EXPECT_EQ(v.account.value_method, c.method);
    expect_rate(v.account.market_rate, c.market_rate, 1e-9);
    EXPECT_FALSE(v.account.hpi);
  }
}

TEST_F(AccountTest, PensionRolledForwardFromTheCloseOnItsLastValuationDay) {
  // The close the market found near each valuation day is 100 (none near 2024-06-03); the days
  // either side read 90, so a wrong day shows in the value.
  quotes.prices["BENCH"] = ListedPrice{110.0, "GBP", {}};
  // Closes are keyed by symbol and day, so the account has to ask for its valuation day itself,
  // even a Saturday. A neighbouring day's 90 would give 30000 × 110 / 90, about 36667, instead of
  // 33000.
  for (auto [day, close] : std::vector<std::pair<sys_days, std::optional<double>>>{
           {2024y / October / 30d, 90.0},
           {2024y / October / 31d, 100.0},
           {2024y / November / 1d, 90.0},
           {2024y / August / 30d, 90.0},
           {2024y / August / 31d, 100.0},
           {2024y / September / 1d, 90.0},
           {2024y / July / 26d, 90.0},
           {2024y / July / 27d, 100.0},
           {2024y / July / 28d, 90.0},
           {2024y / June / 3d, std::nullopt}}) {
    quotes.prices_on[{"BENCH", day}] = close;
  }

  struct Row {
    const char* name;
    const char* last_date;
    double value;
    const char* method;
  };
  const Row cases[] = {
      {"the 31st, a trading day: its own close", "2024-10-31", 33000.0, "benchmark_interpolated"},
      {"Saturday the 31st before a bank holiday: the Tuesday's close", "2024-08-31", 33000.0,
       "benchmark_interpolated"},
      {"Saturday the 27th: the Monday's close", "2024-07-27", 33000.0, "benchmark_interpolated"},
      {"nearest close 9 days away: the valuation stands", "2024-06-03", 30000.0,
       "manual_valuation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = account(c.name, "pension");
    set(id, "benchmark_ticker", std::string("BENCH"));
    valuation(id, c.last_date, 30000);
    AccountValuation v = value(id);
    ASSERT_TRUE(v.account.current_value);
    EXPECT_NEAR(*v.account.current_value, c.value, 1e-6);
    EXPECT_EQ(v.account.value_method, c.method);
  }
}

TEST_F(AccountTest, DebtGetsAPayoffPlan) {
  auto id = account("Card", "debt");
  set(id, "interest_rate", 0.219);
  set(id, "monthly_payment", 120.0);
  valuation(id, days_ago(0), 1450);
  // The first month's interest is 1450 × 0.219 / 12 = 26.46, so 93.54 of the 120 comes off the
  // balance. Thirteen full payments and a last one of 93.20 make 1653.20, which is 203.20 more
  // than the debt. Fourteen months round to 1.2 years, which is why the last point is not at a
  // whole year.
  nlohmann::ordered_json j = to_json(value(id).account);
  EXPECT_EQ(j["interest_rate"], 0.219);
  EXPECT_EQ(j["monthly_payment"], 120.0);
  EXPECT_EQ(nlohmann::json::parse(j["amortization"].dump()), R"({
    "points": [{"year": 0, "balance": 1450.0}, {"year": 1, "balance": 207.74},
               {"year": 1.2, "balance": 0}],
    "total_interest_paid": 203.2, "payoff_years": 1.2, "stalled": false,
    "exceeds_window": false, "window_years": 40})"_json);

  struct Row {
    const char* name;
    std::optional<double> rate;
    std::optional<double> payment;
    std::optional<double> value;
  };
  // A plan needs its terms and a balance above 0. The negative and zero rows have usable terms, so
  // there the balance alone rules the plan out.
  const Row no_plan[] = {
      {"no terms", std::nullopt, std::nullopt, 1450.0},
      {"negative balance", 0.219, 120.0, -50.0},
      {"zero balance", 0.219, 120.0, 0.0},
      {"no value at all", 0.219, 120.0, std::nullopt},
  };
  for (const auto& c : no_plan) {
    SCOPED_TRACE(c.name);
    auto debt = account(c.name, "debt");
    if (c.rate) set(debt, "interest_rate", *c.rate);
    if (c.payment) set(debt, "monthly_payment", *c.payment);
    if (c.value) valuation(debt, days_ago(0), *c.value);
    const auto a = value(debt).account;
    EXPECT_FALSE(a.amortization);
    // The stored terms are reported even when there is no plan.
    EXPECT_EQ(a.interest_rate, c.rate);
    EXPECT_EQ(a.monthly_payment, c.payment);
  }

  // Terms are shown for debts only.
  auto bank = account("Current", "bank");
  set(bank, "interest_rate", 0.05);
  set(bank, "monthly_payment", 10.0);
  valuation(bank, days_ago(0), 1000);
  EXPECT_FALSE(value(bank).account.interest_rate);
  EXPECT_FALSE(value(bank).account.monthly_payment);
}

TEST_F(AccountTest, LiquidIsABoolean) {
  struct Row {
    const char* name;
    Stored stored;
    bool want;
  };
  // Null counts as liquid, and so does a number other than 0; a stored 0 makes the account
  // illiquid.
  const Row cases[] = {
      {"null", nullptr, true},
      {"0", std::int64_t{0}, false},
      {"1", std::int64_t{1}, true},
      {"any other number", 2.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both shapes of the JSON are tried, since investments leave out members that other accounts
    // have.
    for (const char* category : {"investment", "other"}) {
      auto id = account(c.name, category);
      set(id, "liquid", c.stored);
      nlohmann::ordered_json j = to_json(value(id).account);
      // A JSON number does not equal a JSON boolean, so a stored 1 passed through unconverted
      // would fail here.
      EXPECT_EQ(j["liquid"], c.want);
    }
  }
}

TEST_F(AccountTest, DatesThatDoNotParseFailNamingAccountAndText) {
  struct Row {
    const char* name;
    const char* category;
    std::vector<std::pair<std::string, double>> cashflows;
    std::vector<std::pair<std::string, double>> valuations;
    const char* bad;  // nullptr: values without error
  };
  // A date is parsed when the calculation needs it. The first valuation's date is needed when
  // there are no flows, because it dates the synthetic one. A bank with flows takes the amount and
  // the date text of its latest valuation as they are, so 2024-02-31 raises no error.
  const Row cases[] = {
      {"cash flow date", "bank", {{"2024-13-01", -100}}, {}, "2024-13-01"},
      {"first valuation of a house",
       "house",
       {},
       {{"2020-02-30", 1}, {"2024-01-01", 2}},
       "2020-02-30"},
      {"synthetic flow's valuation", "other", {}, {{"2023-02-29", 1}}, "2023-02-29"},
      {"valuation dates of a bank with flows are not read",
       "bank",
       {{"2024-01-01", -100}},
       {{"2024-02-31", 2}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = account(c.name, c.category);
    for (const auto& [date, amount] : c.cashflows) cashflow(id, date, amount);
    for (const auto& [date, amount] : c.valuations) valuation(id, date, amount);
    if (!c.bad) {
      EXPECT_EQ(value(id).account.last_updated, "2024-02-31");  // shown as stored
      continue;
    }
    try {
      value(id);
      ADD_FAILURE() << "no error";
    } catch (const valuation::ValuationError& e) {
      std::string what = e.what();
      // The quotation marks are part of the search, so the message must give the account name and
      // the date text in full, each in quotes.
      EXPECT_NE(what.find(std::string("\"") + c.name + "\""), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("\"") + c.bad + "\""), std::string::npos) << what;
    }
  }

  auto pension = account("SIPP", "pension");
  set(pension, "benchmark_ticker", std::string("BENCH"));
  valuation(pension, "2024-12-32", 30000);
  // An unreadable date must raise the error and not be treated like a missing benchmark price,
  // where the last valuation stands.
  EXPECT_THROW(value(pension), valuation::ValuationError);

  auto isa = account("ISA", "investment");
  // A real day in the wrong form fails like an impossible one. The id is kept because an account
  // can have several holdings and the message must say which one has the bad date.
  auto h = holding(isa, {std::nullopt, 1, 1, "31/01/2024", std::nullopt, std::nullopt});
  try {
    value(isa);
    ADD_FAILURE() << "no error";
  } catch (const valuation::ValuationError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("\"ISA\""), std::string::npos) << what;
    EXPECT_NE(what.find("holding " + std::to_string(h)), std::string::npos) << what;
    EXPECT_NE(what.find("\"31/01/2024\""), std::string::npos) << what;
  }
}

}  // namespace
