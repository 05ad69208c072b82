/*
 * Checks how stored rows become the dashboard's figures: category totals, account order, today's
 * snapshot, currency conversion, forecast horizons and salary text. The first fixture keeps its
 * rows in a temporary store; the later ones build a book of rows in memory and pass it to
 * value_book. Both take market data from a stub that also records the requests it gets. That
 * record shows whether lookups made ahead on several threads ask for the same things as lookups
 * made on demand, and whether a later load is answered from the caches alone.
 */
#include "finance_lib/portfolio/dashboard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "finance_lib/market/uk_hpi.h"
#include "tests/finance_lib/store/temp_store.h"
#include "tests/finance_lib/valuation/valuation_fixture.h"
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
  // Each category mixes a different case: bank nets 100 and -30 to 70, debt adds 1450 and 50 to
  // 1500, house comes to 0 and art has no value. The last two must not appear in the result.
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
  // The expected order is that of first appearance, which is why debt stands before other even
  // though its second account comes after it.
  EXPECT_EQ(portfolio::category_breakdown(computed),
            (store::Breakdown{{"bank", 70.0}, {"debt", 1500.0}, {"other", 5.5}}));
}

// The store as the dashboard reads it, valued against a market that answers nothing.
class DashboardTest : public ::testing::Test {
 protected:
  // Values the store without building the dashboard, so that a test can tell what valuing does
  // from what a dashboard load adds.
  valuation::Summary value() { return portfolio::value_portfolio(s.db, md, TODAY); }
  TempStore s;
  test_support::MarketStub stub;
  // Must be declared after the stub: members are initialised in order of declaration, and this one
  // asks the stub for its address. Both of its sources are pointed at the same stub.
  market::MarketData md{stub.url(), stub.url()};
};

TEST_F(DashboardTest, AccountsAndTheirRowsComeInTheOrderTheRulesNeed) {
  // Ids follow the order of insertion, so 'b' is 1, 'A' is 2, 'Z' is 3 and 'ISA' is 4. Accounts,
  // dated rows and symbols are all entered out of their final order, so that a result in order of
  // entry would fail.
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
  // A holding without a symbol shows as "-". It comes first, and 'B' comes before 'b', so the two
  // spellings are separate symbols in a fixed order.
  for (const auto& h : *summary.accounts[3].holdings) symbols.push_back(h.symbol.value_or("-"));
  EXPECT_EQ(symbols, (std::vector<std::string>{"-", "B", "b"}));
}

TEST_F(DashboardTest, OneLoadWritesTodaysSnapshotOnce) {
  // The accounts come to 1000 less 300 of debt, 700 in all. The stored snapshot from the day
  // before says 600, which gives the change of 100 expected below.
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
  // The second load finds the snapshot the first one wrote for today. It must neither add another
  // row nor compare with today's own row, which would turn the change from 100 into 0.
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    const portfolio::Dashboard d = portfolio::build_dashboard(s.db, md, TODAY);
    ASSERT_TRUE(d.since_last_update);
    EXPECT_EQ(d.since_last_update->since_date, "2025-01-30");
    EXPECT_EQ(d.since_last_update->total_delta, 100.0);
    EXPECT_EQ(d.currency, "GBP");
  }
  EXPECT_EQ(s.count("snapshots"), 2);
  // Debt is kept as a positive amount in the breakdown although it lowers the total. The text has
  // a space after each colon and comma, and the comparison includes them.
  EXPECT_EQ(s.text_of("SELECT breakdown FROM snapshots WHERE date = '2025-01-31'"),
            R"({"bank": 1000.0, "debt": 300.0})");
}

TEST_F(DashboardTest, ConversionFollowsTheStoredSettings) {
  test_support::StubListing usd;
  usd.currency = "USD";
  usd.last_price = 200.0;
  usd.closes = {{"2025-01-30", 200.0}};
  stub.set_listing("AAPL", usd);
  // Starts as a copy of the share's listing, then gets its own currency, price and closes. The
  // pair says that one dollar is 0.8 pounds.
  test_support::StubListing pair = usd;
  pair.currency = "GBP";
  pair.last_price = 0.8;
  pair.closes = {{"2025-01-30", 0.8}};
  stub.set_listing("USDGBP=X", pair);
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'AAPL', 150, 10);
  )sql");
  // Ten units at 200 dollars are 2000 as listed and 2000 * 0.8 = 1600 once converted, so the
  // expected total alone shows whether conversion took place.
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
  // The cases share one store, so their order matters. "true, display USD" adds just the currency
  // and relies on the 'true' left by the case before it; the cases that need a clean start delete
  // the settings first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.settings) s.exec(c.settings);
    EXPECT_NEAR(value().total_value, c.want, 1e-9);
    // The dashboard has to read the settings as plain valuing does, so both routes are held to the
    // same figure.
    EXPECT_NEAR(portfolio::build_dashboard(s.db, md, TODAY).summary.total_value, c.want, 1e-9);
  }
}

TEST(ForecastCap, ByLengthOfTrackRecord) {
  struct Row {
    // Lengths are given in days to sit right on either side of each limit; the test divides them
    // by 365 to get years.
    int days;  // 0: no track record
    std::vector<int> horizons;
  };
  // The figures fit a cap of three times the track record in years, with a horizon allowed once
  // the cap reaches it. So 608 days give 4.997 years and allow 1, while 609 days give 5.005 and
  // allow 1 and 5.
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
    // A length of zero gives no cap, and with no cap all four horizons are allowed. A negative
    // length does give a cap, one so low that no horizon fits under it, so the two must not be
    // treated alike.
    EXPECT_EQ(cap.has_value(), c.days != 0);
    EXPECT_EQ(portfolio::detail::personal_horizons(cap), c.horizons);
  }
  EXPECT_FALSE(portfolio::detail::forecast_cap_years(std::nullopt));
  EXPECT_NEAR(*portfolio::detail::forecast_cap_years(121 / 365.0), 0.9945, 1e-4);
  EXPECT_NEAR(*portfolio::detail::forecast_cap_years(122 / 365.0), 1.0027, 1e-4);
}

TEST(Salary, ReadAsADecimalNumber) {
  // A missing, empty or blank setting means there is no salary, which differs from a stored "0":
  // that is a salary of zero.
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
  // Text that is present but not a plain decimal number throws instead of counting as no salary.
  // Among these are hex, "inf" and "nan", which the C library's number parsing would accept, and
  // "1e999", which is too large for a double.
  for (const char* bad : {"abc", "52,000", "52000 GBP", "0x10", "inf", "nan", "1e999", "e5", "1e",
                          ".", "--1", "1 000"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(portfolio::detail::read_salary(std::string(bad)), std::runtime_error);
  }
}

}  // namespace

// Plan, fetch, value over rows in memory, against a market stub.
namespace pipeline_test {

using namespace valuation_test;
using test_support::hpi_topic;
using test_support::StubListing;
using valuation::Summary;
// Needed so that the plain name can be used here: the constant at the top of the file and the one
// from valuation_test would otherwise both be found and clash. A declaration in this namespace
// hides the two.
constexpr auto TODAY = valuation_test::TODAY;

class PipelineFixture : public BookFixture {
 protected:
  // Built anew on each call from the fixture's current rows, so accounts added between two
  // valuations are included in the second.
  portfolio::Book book() const { return portfolio::Book{accounts, records, {}}; }
  // The account `id` as the whole book's valuation gives it.
  valuation::ComputedAccount valued(std::int64_t id) {
    // Values the full book every time and then picks one account. An id that is not in the book
    // throws, so a mistake in a test's set-up is not taken for an account without a value.
    for (auto& a : portfolio::value_book(book(), md, TODAY).accounts) {
      if (a.id == id) return a;
    }
    throw std::logic_error("no account " + std::to_string(id));
  }

  test_support::MarketStub stub;
  market::MarketData md{stub.url(), stub.url()};
};

TEST_F(PipelineFixture, PensionRolledForwardFromTheCloseNearestItsValuationDay) {
  // The right day closes at 100 and its neighbours at 90, so a wrong day shows in the value.
  StubListing bench;
  bench.closes = {{"2022-12-01", 80.0},  {"2024-05-20", 70.0},  {"2024-06-12", 70.0},
                  {"2024-07-26", 90.0},  {"2024-07-29", 100.0}, {"2024-08-30", 90.0},
                  {"2024-09-03", 100.0}, {"2024-10-30", 90.0},  {"2024-10-31", 100.0},
                  {"2024-11-01", 90.0},  {"2024-12-02", 120.0}};
  // Differs from the last close of 120, so the result shows which one is used: 30000 * 110 / 100 =
  // 33000 with the current price, but 36000 with the last close.
  bench.last_price = 110.0;
  stub.set_listing("BENCH", bench);

  struct Row {
    const char* name;
    const char* last_date;
    double value;
    const char* method;
  };
  // In both weekend cases Friday's close of 90 is only a day away, yet the later close of 100 is
  // expected. Taking Friday's would give 30000 * 110 / 90, about 36667. In the last case the
  // closes on either side are 9 and 14 days off, too far to roll forward from.
  const Row cases[] = {
      {"the 31st, a trading day: its own close", "2024-10-31", 33000.0, "benchmark_interpolated"},
      {"Saturday the 31st before a bank holiday: the Tuesday's close", "2024-08-31", 33000.0,
       "benchmark_interpolated"},
      {"Saturday the 27th: the Monday's close", "2024-07-27", 33000.0, "benchmark_interpolated"},
      {"nearest close 9 days away: the valuation stands", "2024-06-03", 30000.0,
       "manual_valuation"},
  };
  // Each case adds one more pension to the same book, so the accounts of earlier cases are valued
  // again too; the id keeps the checks on the new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = account(c.name, "pension");
    set(id, "benchmark_ticker", std::string("BENCH"));
    valuation(id, c.last_date, 30000);
    const valuation::ComputedAccount a = valued(id);
    ASSERT_TRUE(a.current_value);
    EXPECT_NEAR(*a.current_value, c.value, 1e-6);
    EXPECT_EQ(a.value_method, c.method);
  }
}

// A listing priced at `price` now with two years of history growing 7 % a year, the last
// close on 2024-12-02 (a pension's valuation day below).
StubListing listed(double price) {
  // The price sets just the current quote and leaves the closes alone. Two years at 7 % take 100
  // to 100 * 1.07 * 1.07 = 114.49.
  StubListing l;
  l.last_price = price;
  l.closes = {{"2022-12-01", 100.0}, {"2024-11-29", 110.0}, {"2024-12-02", 114.49}};
  return l;
}

// A store that makes every kind of lookup, valued cold twice: lookups made ahead on several
// threads, and each lookup made when first needed. Records and request sets must match.
class ColdSummaryTest : public PipelineFixture {
 protected:
  void SetUp() override {
    stub.set_listing("AAA", listed(10.0));
    stub.set_listing("THG.L", [] {
      StubListing l = listed(152.3);
      l.currency = "GBp";
      return l;
    }());
    // Two closes only twelve days apart, to put a listing with too little history for a return
    // over years among the lookups.
    StubListing short_history = listed(5.0);
    short_history.closes = {{"2024-11-20", 100.0}, {"2024-12-02", 101.0}};
    stub.set_listing("SHORT", short_history);
    StubListing zero = listed(0.0);
    stub.set_listing("ZERO", zero);
    stub.set_listing("BENCH", listed(120.0));
    stub.set_hpi_latest("2024-11");
    // The third argument is the index and decides the implied value: from 100 in the month of
    // Home's valuation to 120 now, 300000 becomes 360000. The month ten years before the latest
    // one is there for the long-run growth rate.
    stub.set_hpi_month("2024-11", hpi_topic("2024-11", 290000, 120.0, 2.1));
    stub.set_hpi_month("2014-11", hpi_topic("2014-11", 190000, 60.0, 3.0));
    stub.set_hpi_month("2020-06", hpi_topic("2020-06", 250000, 100.0, 1.0));
    // 2021-03 is not served: that house gets no implied value.

    auto isa = account("ISA", "investment");
    holding(isa, {"AAA", 8, 10, days_ago(400), std::nullopt, std::nullopt});
    // The two leading bytes are the pound sign in UTF-8. The listing meant for this holding is the
    // one in pence set above under the ".L" name.
    holding(isa, {"\xC2\xA3THG", 1, 100, days_ago(200), 0.03, std::nullopt});
    holding(isa, {"SHORT", 4, 5, std::nullopt, 0.02, std::nullopt});
    holding(isa, {"ZERO", 4, 5, days_ago(30), std::nullopt, std::nullopt});
    // The stub has no listing under this name, so a failed lookup is part of the comparison. The
    // next holding has no symbol at all, which leaves nothing to look up.
    holding(isa, {"NOPE", 2, 5, days_ago(30), 0.04, 12});
    holding(isa, {std::nullopt, 5, 2, std::nullopt, std::nullopt, 20});
    auto gia = account("GIA", "investment");
    holding(gia, {"AAA", 9, 3, days_ago(100), std::nullopt, std::nullopt});
    // Two pensions with the same benchmark and dates want the same lookups, as do the two accounts
    // holding AAA, so sharing one answer between several rows is tested as well.
    for (const char* name : {"SIPP", "Work"}) {
      auto pension = account(name, "pension");
      set(pension, "benchmark_ticker", std::string("BENCH"));
      cashflow(pension, days_ago(900), -20000);
      valuation(pension, "2023-01-10", 25000);
      valuation(pension, "2024-12-02", 30000);
    }
    auto old_pension = account("Old", "pension");
    set(old_pension, "benchmark_ticker", std::string("BENCH"));
    valuation(old_pension, "2024-11-29", 5000);
    auto lost = account("Lost", "pension");
    set(lost, "benchmark_ticker", std::string("GONE"));
    valuation(lost, "2024-11-29", 5000);
    auto home = account("Home", "house");
    valuation(home, "2020-06-15", 300000);
    valuation(home, days_ago(20), 350000);
    auto flat = account("Flat", "house");
    cashflow(flat, "2021-03-01", -100000);
    valuation(flat, "2021-03-05", 150000);
    auto card = account("Card", "debt");
    set(card, "monthly_payment", 100.0);
    valuation(card, days_ago(0), 900);
  }

  // The summary on fresh caches with a pool of `threads` (0: no look-ahead), and the distinct
  // requests it made.
  std::pair<std::string, std::set<std::string>> cold(std::size_t threads) {
    market::MarketOptions options;
    options.lookup_threads = threads;
    // Generous: the result is compared whole, so every lookup must end within it.
    options.load_budget = std::chrono::minutes(5);
    // New market data for each run means empty caches; a run could otherwise be answered from what
    // the one before it had fetched.
    market::MarketData fresh{stub.url(), stub.url(), market::system_fetch,
                             market::system_lookup_clock(), options};
    // Emptied before valuing, so that the requests read afterwards belong to this run alone.
    stub.clear_requests();
    auto json = to_json(portfolio::value_book(book(), fresh, TODAY, threads > 0));
    // The moment the prices were fetched differs from one run to the next.
    EXPECT_TRUE(json["prices_as_of"].is_string());
    json.erase("prices_as_of");
    const std::string body = json.dump();
    const auto targets = stub.targets();
    // Kept as a set because threads may send their requests in any order. Repeats are dropped too,
    // so the comparison is about what was asked for, not how often.
    return {body, std::set<std::string>(targets.begin(), targets.end())};
  }
};

TEST_F(ColdSummaryTest, LookupsMadeAheadGiveTheSameSummary) {
  const auto [on_demand, on_demand_requests] = cold(0);
  // The store really exercises every source: live prices, a pence listing, a roll-forward and
  // an index comparison.
  const auto parsed = nlohmann::json::parse(on_demand);
  std::set<std::string> methods, sources;
  for (const auto& a : parsed["accounts"]) {
    methods.insert(a["value_method"].get<std::string>());
    // Accounts that carry no holdings have null here, which is read as an empty list so the loop
    // passes over them.
    for (const auto& h : a["holdings"].is_null() ? nlohmann::json::array() : a["holdings"]) {
      sources.insert(h["value_source"].get<std::string>());
    }
  }
  EXPECT_TRUE(methods.count("benchmark_interpolated"));
  EXPECT_TRUE(sources.count("live_price"));
  // This is the house worked out in SetUp: 300000 * 120 / 100. Searching the text for the leading
  // digits also matches when the number is written with a decimal part.
  EXPECT_NE(on_demand.find("\"implied_value_if_tracking_index\":360000"), std::string::npos);
  // Every listing's chart answers carry its last price and currency, so no quote is asked for.
  for (const auto& target : on_demand_requests) {
    EXPECT_EQ(target.find("range=1d&"), std::string::npos) << target;
  }

  // One thread is not the same case as none: it still looks ahead through the pool, only without
  // lookups running side by side.
  for (std::size_t width :
       {std::size_t{1}, std::size_t{2}, std::size_t{8}, market::LOOKUP_THREADS}) {
    SCOPED_TRACE(width);
    const auto [ahead, ahead_requests] = cold(width);
    EXPECT_EQ(ahead, on_demand);
    EXPECT_EQ(ahead_requests, on_demand_requests);
  }
}

TEST_F(ColdSummaryTest, AStoredDateThatDoesNotReadStillFailsTheSummary) {
  auto broken = account("Broken", "house");
  valuation(broken, "2024-02-30", 100000);
  auto bad_pension = account("Broken pension", "pension");
  set(bad_pension, "benchmark_ticker", std::string("BENCH"));
  valuation(bad_pension, "2024-13-01", 100);
  // The look-ahead meets these dates before the valuation does. It must neither swallow the error
  // nor let another kind of exception out, so the same type is expected with it and without it.
  for (bool look_ahead : {false, true}) {
    SCOPED_TRACE(look_ahead);
    market::MarketData fresh{stub.url(), stub.url()};
    EXPECT_THROW(portfolio::value_book(book(), fresh, TODAY, look_ahead),
                 valuation::ValuationError);
  }
}

// The look-ahead on the market's pool: a load whose lookups outlast the budget answers at once
// with those holdings at cost, the lookups finishing into the caches for the next load.
class LookaheadTest : public PipelineFixture {
 protected:
  void SetUp() override {
    stub.set_listing("AAA", listed(10.0));
    stub.set_listing("BBB", listed(20.0));
    stub.set_hpi_latest("2024-11");
    stub.set_hpi_month("2024-11", hpi_topic("2024-11", 290000, 120.0, 2.1));
    stub.set_hpi_month("2014-11", hpi_topic("2014-11", 190000, 60.0, 3.0));
    stub.set_hpi_month("2020-06", hpi_topic("2020-06", 250000, 100.0, 1.0));
    auto isa = account("ISA", "investment");
    holding(isa, {"AAA", 8, 10, std::nullopt, std::nullopt, std::nullopt});
    holding(isa, {"BBB", 4, 5, std::nullopt, std::nullopt, std::nullopt});
    auto home = account("Home", "house");
    valuation(home, "2020-06-15", 300000);
  }

  // Each holding's value source, in order.
  static std::vector<std::string> sources(const Summary& s) {
    std::vector<std::string> out;
    for (const auto& a : s.accounts) {
      // The house has no holdings, so an empty list takes their place and adds nothing to the
      // result.
      for (const auto& h : a.holdings.value_or(std::vector<valuation::ComputedHolding>{})) {
        out.push_back(h.value_source);
      }
    }
    return out;
  }
};

TEST_F(LookaheadTest, LookupsPastTheBudgetFinishIntoTheCachesForTheNextLoad) {
  // Requests for BBB wait until the test lets them through; everything else answers at once.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  // Runs on the pool's threads and holds the mutex, condition and flag by reference. They are
  // declared before the market data, so they are destroyed after it.
  auto gated = [&](const market::FetchRequest& r) {
    if (r.url.find("/BBB") != std::string::npos) {
      std::unique_lock lock(mu);
      // Waiting with a condition covers both a spurious wake-up and a gate that was opened before
      // the request got here.
      cv.wait(lock, [&] { return open; });
    }
    return market::system_fetch(r);
  };
  market::MarketOptions options;
  options.load_budget = std::chrono::milliseconds(50);
  market::MarketData m{stub.url(), stub.url(), gated, market::system_lookup_clock(), options};
  // Only BBB is left for the look-ahead, so the short budget cannot cut anything else off.
  market::get_price(m, "AAA");
  // These calls must cover what the valuation asks for besides BBB. If it comes to need another
  // lookup, that one belongs here too, or the 50 ms budget may cut it off and change the result.
  market::get_historical_return(m, "AAA", 5);
  market::get_uk_hpi_cagr(m, 10);
  market::get_uk_hpi_at(m, "2020-06");

  const Summary first = portfolio::value_book(book(), m, TODAY);
  // AAA answers from the cache, while BBB is still held at the gate when the budget ends and falls
  // back to its cost.
  EXPECT_EQ(sources(first), (std::vector<std::string>{"live_price", "cost_basis"}));
  ASSERT_TRUE(first.accounts[1].hpi);
  EXPECT_TRUE(first.accounts[1].hpi->implied_value_if_tracking_index);
  EXPECT_EQ(market::market_status(m).pending, std::vector<std::string>{"BBB"});
  // A second load while the lookup still runs joins it rather than asking again.
  const Summary second = portfolio::value_book(book(), m, TODAY);
  EXPECT_EQ(sources(second), (std::vector<std::string>{"live_price", "cost_basis"}));

  {
    // The flag is changed under the mutex so that a thread between testing it and going to sleep
    // cannot miss the notification that follows.
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  // Opening the gate only lets the request continue; the answer reaches the cache some time later.
  // The test waits until nothing is pending, since valuing earlier could still give the cost.
  while (!market::market_status(m).pending.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Emptied only after the held lookup has ended, so a request found below can only come from the
  // last valuation.
  stub.clear_requests();
  const Summary after = portfolio::value_book(book(), m, TODAY);
  EXPECT_EQ(sources(after), (std::vector<std::string>{"live_price", "live_price"}));
  EXPECT_TRUE(stub.targets().empty());  // every answer came from the caches
}

}  // namespace pipeline_test
