#include "finance_lib/valuation/summary.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/finance_lib/valuation/valuation_fixture.h"

namespace {

using namespace valuation_test;
using test_support::hpi_topic;
using test_support::StubListing;
using valuation::ComputedAccount;
using valuation::Summary;

class SummaryTest : public BookFixture {
 protected:
  Summary run() { return valuation::summary(accounts, records, md, TODAY); }
};

TEST_F(SummaryTest, EmptyStore) {
  nlohmann::ordered_json j = to_json(run());
  EXPECT_EQ(keys(j), (std::vector<std::string>{"accounts", "total_value", "total_assets",
                                               "total_debt", "blended_xirr", "blended_market_rate",
                                               "xirr_coverage", "xirr_track_years", "liquidity"}));
  EXPECT_EQ(nlohmann::json::parse(j.dump()), R"({
    "accounts": [], "total_value": 0.0, "total_assets": 0.0, "total_debt": 0.0,
    "blended_xirr": null, "blended_market_rate": null, "xirr_coverage": null,
    "xirr_track_years": null, "liquidity": {"liquid": 0.0, "illiquid": 0.0}})"_json);
  EXPECT_EQ(keys(j["liquidity"]), (std::vector<std::string>{"liquid", "illiquid"}));
}

TEST_F(SummaryTest, BlendedRateOverPooledFlows) {
  auto bank = account("Savings", "bank");
  cashflow(bank, days_ago(365), -1000);
  auto isa = account("ISA", "investment");
  holding(isa, {std::nullopt, 1000, 1, days_ago(365), std::nullopt, 1200});

  Summary s = run();
  ASSERT_TRUE(s.blended_xirr);
  EXPECT_NEAR(*s.blended_xirr, 0.1, 1e-7);
  EXPECT_EQ(s.xirr_track_years, 1.0);
  EXPECT_EQ(s.xirr_coverage, 1.0);
  EXPECT_EQ(s.total_assets, 2200.0);
  EXPECT_EQ(s.total_value, 2200.0);

  // A house valued once, today, has no rate of its own: in the assets, not in the pool.
  auto house = account("Home", "house");
  valuation(house, days_ago(0), 300000);
  s = run();
  ASSERT_TRUE(s.blended_xirr);
  EXPECT_NEAR(*s.blended_xirr, 0.1, 1e-7);
  EXPECT_EQ(s.total_assets, 302200.0);
  ASSERT_TRUE(s.xirr_coverage);
  EXPECT_DOUBLE_EQ(*s.xirr_coverage, 2200.0 / 302200.0);
  EXPECT_EQ(s.liquidity.liquid, 2200.0);
  EXPECT_EQ(s.liquidity.illiquid, 300000.0);
}

TEST_F(SummaryTest, HoldingsBoughtTodayAloneGiveATrackRecordOfZero) {
  auto isa = account("ISA", "investment");
  holding(isa, {std::nullopt, 1000, 1, days_ago(0), std::nullopt, 1000});
  Summary s = run();
  EXPECT_FALSE(s.blended_xirr);
  EXPECT_EQ(s.xirr_track_years, 0.0);  // attempted, so set, although no rate came of it
  EXPECT_FALSE(s.xirr_coverage);
}

TEST_F(SummaryTest, DebtsAreSubtractedOnceAndStayOutOfTheBlendAndTheSplit) {
  auto bank = account("Current", "bank");
  valuation(bank, days_ago(0), 10000);
  auto card = account("Card", "debt");
  valuation(card, days_ago(365), 2000);  // a rate of its own, which must not be pooled
  valuation(card, days_ago(0), 1450);
  Summary s = run();
  EXPECT_EQ(s.accounts.size(), 2u);
  EXPECT_EQ(s.total_assets, 10000.0);
  EXPECT_EQ(s.total_debt, 1450.0);
  EXPECT_EQ(s.total_value, 8550.0);
  EXPECT_FALSE(s.blended_xirr);
  EXPECT_FALSE(s.xirr_track_years);
  EXPECT_EQ(s.liquidity.liquid, 10000.0);
  EXPECT_EQ(s.liquidity.illiquid, 0.0);
}

TEST_F(SummaryTest, BlendedMarketRateIsWeightedByValue) {
  auto a = account("A", "investment");
  holding(a, {std::nullopt, 1, 1, std::nullopt, 0.05, 6000});
  auto b = account("B", "investment");
  holding(b, {std::nullopt, 1, 1, std::nullopt, 0.10, 4000});
  auto bank = account("Current", "bank");  // no market rate: no weight
  valuation(bank, days_ago(0), 5000);
  Summary s = run();
  ASSERT_TRUE(s.blended_market_rate);
  EXPECT_NEAR(*s.blended_market_rate, 0.07, 1e-12);
}

TEST_F(SummaryTest, AccountsInTheOrderGiven) {
  account("b", "bank");
  account("Z", "debt");
  account("A", "bank");
  std::vector<std::string> order;
  for (const auto& a : run().accounts) order.push_back(a.category + ":" + a.name);
  EXPECT_EQ(order, (std::vector<std::string>{"bank:b", "debt:Z", "bank:A"}));
}

TEST_F(SummaryTest, ReadsTheSameRecordsAsEachAccountsOwnValuation) {
  // Ties in symbol and date, rows added out of order, and rows of a kind the category ignores.
  auto isa = account("ISA", "investment");
  holding(isa, {"VWRL", 10, 3, days_ago(400), 0.05, std::nullopt});
  holding(isa, {std::nullopt, 5, 2, std::nullopt, std::nullopt, 20});
  holding(isa, {"VWRL", 12, 1, days_ago(200), 0.02, 15});
  holding(isa, {"AAA", 1, 1, days_ago(100), std::nullopt, std::nullopt});
  cashflow(isa, days_ago(50), -999);
  auto bank = account("Current", "bank");
  cashflow(bank, days_ago(30), -100);
  cashflow(bank, days_ago(300), -500);
  cashflow(bank, days_ago(30), 40);
  valuation(bank, days_ago(10), 700);
  valuation(bank, days_ago(10), 650);
  holding(bank, {"AAA", 1, 1, days_ago(100), std::nullopt, std::nullopt});
  auto other = account("Car", "other");
  valuation(other, days_ago(700), 9000);
  valuation(other, days_ago(5), 6000);
  auto card = account("Card", "debt");
  set(card, "monthly_payment", 100.0);
  valuation(card, days_ago(0), 900);

  Summary s = run();
  ASSERT_EQ(s.accounts.size(), 4u);
  for (const auto& a : s.accounts) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(to_json(a).dump(), to_json(value(a.id).account).dump());
  }
}

TEST_F(SummaryTest, NegativeValuationLowersAssetsAndTheLiquidTotal) {
  auto current = account("Current", "bank");
  valuation(current, days_ago(0), -300);
  auto savings = account("Savings", "bank");
  valuation(savings, days_ago(0), 1000);
  Summary s = run();
  EXPECT_EQ(s.total_assets, 700.0);
  EXPECT_EQ(s.liquidity.liquid, 700.0);
}

TEST_F(SummaryTest, AnAccountThatCannotBeValuedFailsTheWholeSummary) {
  auto bank = account("Savings", "bank");
  cashflow(bank, days_ago(10), -100);
  auto broken = account("Broken", "other");
  cashflow(broken, "2024-02-30", -100);
  try {
    run();
    ADD_FAILURE() << "no error";
  } catch (const valuation::ValuationError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Broken\""), std::string::npos) << e.what();
  }
}

// A listing priced at `price` now with two years of history growing 7 % a year, the last
// close on 2024-12-02 (a pension's valuation day below).
StubListing listed(double price) {
  StubListing l;
  l.last_price = price;
  l.closes = {{"2022-12-01", 100.0}, {"2024-11-29", 110.0}, {"2024-12-02", 114.49}};
  return l;
}

// A store that makes every kind of lookup, valued cold twice: lookups made ahead on several
// threads, and each lookup made when first needed. Records and request sets must match.
class ColdSummaryTest : public BookFixture {
 protected:
  void SetUp() override {
    stub.set_listing("AAA", listed(10.0));
    stub.set_listing("THG.L", [] {
      StubListing l = listed(152.3);
      l.currency = "GBp";
      return l;
    }());
    StubListing short_history = listed(5.0);
    short_history.closes = {{"2024-11-20", 100.0}, {"2024-12-02", 101.0}};
    stub.set_listing("SHORT", short_history);
    StubListing zero = listed(0.0);
    stub.set_listing("ZERO", zero);
    stub.set_listing("BENCH", listed(120.0));
    stub.set_hpi_latest("2024-11");
    stub.set_hpi_month("2024-11", hpi_topic("2024-11", 290000, 120.0, 2.1));
    stub.set_hpi_month("2014-11", hpi_topic("2014-11", 190000, 60.0, 3.0));
    stub.set_hpi_month("2020-06", hpi_topic("2020-06", 250000, 100.0, 1.0));
    // 2021-03 is not served: that house gets no implied value.

    auto isa = account("ISA", "investment");
    holding(isa, {"AAA", 8, 10, days_ago(400), std::nullopt, std::nullopt});
    holding(isa, {"\xC2\xA3THG", 1, 100, days_ago(200), 0.03, std::nullopt});
    holding(isa, {"SHORT", 4, 5, std::nullopt, 0.02, std::nullopt});
    holding(isa, {"ZERO", 4, 5, days_ago(30), std::nullopt, std::nullopt});
    holding(isa, {"NOPE", 2, 5, days_ago(30), 0.04, 12});
    holding(isa, {std::nullopt, 5, 2, std::nullopt, std::nullopt, 20});
    auto gia = account("GIA", "investment");
    holding(gia, {"AAA", 9, 3, days_ago(100), std::nullopt, std::nullopt});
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
    market::MarketData fresh{stub.url(), stub.url(), market::system_fetch,
                             market::system_lookup_clock(), options};
    stub.clear_requests();
    const std::string body =
        to_json(valuation::summary(accounts, records, fresh, TODAY, threads > 0)).dump();
    const auto targets = stub.targets();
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
    for (const auto& h : a["holdings"].is_null() ? nlohmann::json::array() : a["holdings"]) {
      sources.insert(h["value_source"].get<std::string>());
    }
  }
  EXPECT_TRUE(methods.count("benchmark_interpolated"));
  EXPECT_TRUE(sources.count("live_price"));
  EXPECT_NE(on_demand.find("\"implied_value_if_tracking_index\":360000"), std::string::npos);
  // Every listing's chart answers carry its last price and currency, so no quote is asked for.
  for (const auto& target : on_demand_requests) {
    EXPECT_EQ(target.find("range=1d&"), std::string::npos) << target;
  }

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
  for (bool look_ahead : {false, true}) {
    SCOPED_TRACE(look_ahead);
    market::MarketData fresh{stub.url(), stub.url()};
    EXPECT_THROW(valuation::summary(accounts, records, fresh, TODAY, look_ahead),
                 valuation::ValuationError);
  }
}

// The look-ahead on the market's pool: warm loads hand it nothing, and a load whose lookups
// outlast the budget answers at once with those holdings at cost, the lookups finishing into
// the caches for the next load.
class LookaheadTest : public BookFixture {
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
      for (const auto& h : a.holdings.value_or(std::vector<valuation::ComputedHolding>{})) {
        out.push_back(h.value_source);
      }
    }
    return out;
  }
};

TEST_F(LookaheadTest, WarmCachesHandNothingToThePool) {
  market::MarketData fresh{stub.url(), stub.url()};
  const auto on_demand = to_json(valuation::summary(accounts, records, fresh, TODAY, false));
  stub.clear_requests();
  const auto ahead = to_json(valuation::summary(accounts, records, fresh, TODAY, true));
  EXPECT_EQ(ahead, on_demand);
  EXPECT_EQ(fresh.pool().threads(), 0u);
  EXPECT_TRUE(stub.targets().empty());
}

TEST_F(LookaheadTest, LookupsPastTheBudgetFinishIntoTheCachesForTheNextLoad) {
  // Requests for BBB wait until the test lets them through; everything else answers at once.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  auto gated = [&](const market::FetchRequest& r) {
    if (r.url.find("/BBB") != std::string::npos) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return open; });
    }
    return market::system_fetch(r);
  };
  market::MarketOptions options;
  options.load_budget = std::chrono::milliseconds(50);
  market::MarketData m{stub.url(), stub.url(), gated, market::system_lookup_clock(), options};
  // Only BBB is left for the look-ahead, so the short budget cannot cut anything else off.
  market::get_price(m, "AAA");
  market::get_historical_return(m, "AAA", 5);
  market::get_uk_hpi_cagr(m, 10);
  market::get_uk_hpi_at(m, "2020-06");

  const Summary first = valuation::summary(accounts, records, m, TODAY);
  EXPECT_EQ(sources(first), (std::vector<std::string>{"live_price", "cost_basis"}));
  ASSERT_TRUE(first.accounts[1].hpi);
  EXPECT_TRUE(first.accounts[1].hpi->implied_value_if_tracking_index);
  EXPECT_EQ(market::market_status(m).pending, std::vector<std::string>{"BBB"});
  // A second load while the lookup still runs joins it rather than asking again.
  const Summary second = valuation::summary(accounts, records, m, TODAY);
  EXPECT_EQ(sources(second), (std::vector<std::string>{"live_price", "cost_basis"}));

  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  while (!market::market_status(m).pending.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stub.clear_requests();
  const Summary after = valuation::summary(accounts, records, m, TODAY);
  EXPECT_EQ(sources(after), (std::vector<std::string>{"live_price", "live_price"}));
  EXPECT_TRUE(stub.targets().empty());  // every answer came from the caches
}

TEST(LiquidityBreakdown, ByCategoryAndFlag) {
  struct Row {
    const char* name;
    const char* category;
    std::optional<double> value;
    bool liquid;
    double want_liquid;
    double want_illiquid;
  };
  const Row cases[] = {
      {"investment is liquid", "investment", 100, false, 100, 0},
      {"bank marked illiquid is still liquid", "bank", 100, false, 100, 0},
      {"pension is illiquid", "pension", 100, true, 0, 100},
      {"house is illiquid", "house", 100, true, 0, 100},
      {"other, liquid", "other", 100, true, 100, 0},
      {"other, illiquid", "other", 100, false, 0, 100},
      {"unknown category follows its flag", "art", 100, false, 0, 100},
      {"debt is never split", "debt", 100, true, 0, 0},
      {"null value skipped", "bank", std::nullopt, true, 0, 0},
      {"negative value counts", "bank", -40, true, -40, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComputedAccount a;
    a.category = c.category;
    a.current_value = c.value;
    a.liquid = c.liquid;
    auto l = valuation::liquidity_breakdown({a});
    EXPECT_EQ(l.liquid, c.want_liquid);
    EXPECT_EQ(l.illiquid, c.want_illiquid);
  }
}

}  // namespace
