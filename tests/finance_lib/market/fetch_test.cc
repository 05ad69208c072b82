/*
 * Checks what market::fetch puts into a Quotes for a given Needs, with a loopback stub standing
 * for both the quote service and the house-price service. The fixture loads the stub with a few
 * listings and index months; a test then builds a MarketData on the stub's address, fetches, and
 * reads the answers through the quotes helpers. A key present without a value means the figure was
 * looked up and not found, so tests check the key and the value apart. Several tests run with
 * look_ahead off and on, since both modes must give the same answers.
 */
#include "finance_lib/market/fetch.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finance_lib/market/lookup_pool.h"
#include "finance_lib/market/market_data_internal.h"
#include "tests/support/market_stub.h"

namespace {

using namespace std::chrono;
using market::MarketData;
using quotes::Needs;
using quotes::SymbolNeeds;
using test_support::hpi_topic;
using test_support::MarketStub;
using test_support::StubListing;

// A listing priced at `price` now with two years of history growing 7 % a year, the last
// close on 2024-12-02.
StubListing listed(double price, std::optional<std::string> currency = "USD") {
  StubListing l;
  l.last_price = price;
  l.currency = std::move(currency);
  // 100 × 1.07² = 114.49. The middle close, on a Friday, serves the tests that ask for the
  // Saturday after it.
  l.closes = {{"2022-12-01", 100.0}, {"2024-11-29", 110.0}, {"2024-12-02", 114.49}};
  return l;
}

bool asked_for_history(const std::vector<std::string>& targets, const std::string& symbol) {
  for (const auto& t : targets) {
    // The slash and the question mark pin the whole symbol, so AAA does not match a longer symbol
    // that contains it. The range tells the return's history from the five-day requests made for
    // the same symbol.
    if (t.find("/" + symbol + "?") != std::string::npos &&
        t.find("range=5y") != std::string::npos) {
      return true;
    }
  }
  return false;
}

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() {
    stub.set_listing("AAA", listed(10.0));
    // Twelve days of closes are too few for a trailing return, although the price is there. ZERO
    // below has the full history, so a return missing for it comes from its price.
    StubListing short_history = listed(10.0);
    short_history.closes = {{"2024-11-20", 100.0}, {"2024-12-02", 101.0}};
    stub.set_listing("NORET", short_history);
    stub.set_listing("ZERO", listed(0.0));
    stub.set_listing("BBB", listed(20.0));
    stub.set_hpi_latest("2024-11");
    stub.set_hpi_month("2024-11", hpi_topic("2024-11", 290000, 120.0, 2.1));
    // The latest month and the same month ten years earlier together give the growth figure;
    // 2020-06 is there to be asked for by name.
    stub.set_hpi_month("2014-11", hpi_topic("2014-11", 190000, 60.0, 3.0));
    stub.set_hpi_month("2020-06", hpi_topic("2020-06", 250000, 100.0, 1.0));
  }

  MarketStub stub;
};

TEST_F(FetchTest, ATrailingReturnOnlyForAPricedSymbolOrABenchmark) {
  struct Row {
    const char* name;
    const char* symbol;
    bool benchmark;
    bool return_asked;  // the fetch looks the trailing return up (a key in `returns`)
    bool history_asked;
    bool has_return;
  };
  const Row cases[] = {
      {"priced, with history", "AAA", false, true, true, true},
      {"priced, history too short", "NORET", false, true, true, false},
      {"no price", "NOPE", false, false, false, false},
      {"price 0", "ZERO", false, false, false, false},
      {"a benchmark priced 0", "ZERO", true, true, true, true},
      {"an unknown benchmark", "NOPE", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with empty caches, or an earlier row's answers would hide its requests. The
    // two passes of a row share them, so the second pass may ask nothing and the request check
    // covers both.
    MarketData fresh{stub.url(), stub.url()};
    stub.clear_requests();
    Needs needs;
    needs.symbols[c.symbol] = SymbolNeeds{c.benchmark, {}};
    for (bool look_ahead : {false, true}) {
      SCOPED_TRACE(look_ahead);
      const quotes::Quotes q = market::fetch(fresh, needs, look_ahead);
      EXPECT_TRUE(q.prices.contains(c.symbol));
      EXPECT_EQ(q.returns.contains(c.symbol), c.return_asked);
      EXPECT_EQ(quotes::trailing_return(q, c.symbol).has_value(), c.has_return);
      EXPECT_EQ(asked_for_history(stub.targets(), c.symbol), c.history_asked);
    }
  }
}

TEST_F(FetchTest, RatesForPricedListingsWithACurrencyWhenConverting) {
  stub.set_listing("USDCO", listed(200.0, "USD"));
  stub.set_listing("NOCODE", listed(30.0, std::nullopt));
  stub.set_listing("USDGBP=X", listed(0.8, "GBP"));
  Needs needs;
  for (const char* symbol : {"USDCO", "NOCODE", "NOPE", "ZERO"}) needs.symbols[symbol];
  MarketData md{stub.url(), stub.url()};
  EXPECT_TRUE(market::fetch(md, needs).rates.empty());

  needs.convert_into = "GBP";
  const quotes::Quotes q = market::fetch(md, needs);
  // USDCO alone settles the result: NOCODE has no currency and NOPE no price. ZERO is in USD too,
  // so its pair would fall under the same key.
  ASSERT_EQ(q.rates.size(), 1u);
  EXPECT_EQ(quotes::rate(q, "USD", "GBP"), 0.8);
}

TEST_F(FetchTest, EachPairsRateNowAndOnItsDays) {
  stub.set_listing("USDGBP=X", listed(0.8, "GBP"));  // closes 100, 110, 114.49 as a rate
  Needs needs;
  // The first day is one day before the earliest close; the second is a Saturday.
  const sys_days before{2022y / November / 30d}, after{2024y / November / 30d};
  needs.rates[{"USD", "GBP"}] = {before, after};
  needs.rates[{"XXX", "GBP"}] = {after};
  for (bool look_ahead : {false, true}) {
    SCOPED_TRACE(look_ahead);
    // New caches for each pass make both modes do their own lookups.
    MarketData md{stub.url(), stub.url()};
    const quotes::Quotes q = market::fetch(md, needs, look_ahead);
    EXPECT_EQ(quotes::rate(q, "USD", "GBP"), 0.8);
    EXPECT_EQ(quotes::rate_on(q, "USD", "GBP", before), std::nullopt);  // before the first close
    EXPECT_EQ(quotes::rate_on(q, "USD", "GBP", after), 110.0);         // Friday 29th's close
    EXPECT_TRUE(q.rates.contains({"XXX", "GBP"}));
    EXPECT_EQ(quotes::rate_on(q, "XXX", "GBP", after), std::nullopt);
    EXPECT_EQ(quotes::rate_on(q, "GBP", "GBP", after), 1.0);
  }
}

TEST_F(FetchTest, TheIndexAndItsMonthsOnlyWhenAsked) {
  MarketData md{stub.url(), stub.url()};
  Needs needs;
  EXPECT_EQ(market::fetch(md, needs), quotes::Quotes{});
  EXPECT_TRUE(stub.targets().empty());

  needs.house_index = true;
  needs.hpi_months = {"2020-06", "2021-03"};  // 2021-03 is not served
  const quotes::Quotes q = market::fetch(md, needs);
  ASSERT_TRUE(q.hpi_latest);
  EXPECT_EQ(q.hpi_latest->date, "2024-11");
  ASSERT_TRUE(q.hpi_cagr);
  EXPECT_EQ(q.hpi_cagr->years, quotes::HPI_CAGR_YEARS);
  EXPECT_EQ(quotes::hpi_month(q, "2020-06"), (quotes::HpiMonth{100.0, 250000}));
  EXPECT_TRUE(q.hpi_months.contains("2021-03"));
  EXPECT_EQ(quotes::hpi_month(q, "2021-03"), std::nullopt);
}

TEST_F(FetchTest, ABenchmarksClosesOnItsDays) {
  MarketData md{stub.url(), stub.url()};
  Needs needs;
  const sys_days valued{2024y / December / 2d};
  const sys_days long_ago{2020y / January / 6d};
  needs.symbols["AAA"] = SymbolNeeds{true, {valued, long_ago}};
  for (bool look_ahead : {false, true}) {
    SCOPED_TRACE(look_ahead);
    const quotes::Quotes q = market::fetch(md, needs, look_ahead);
    // The close of the day, 114.49, and not the current price of 10.
    EXPECT_EQ(quotes::price_on(q, "AAA", valued), 114.49);
    EXPECT_TRUE(q.prices_on.contains({"AAA", long_ago}));
    EXPECT_EQ(quotes::price_on(q, "AAA", long_ago), std::nullopt);
  }
}

TEST_F(FetchTest, WarmCachesHandNothingToThePool) {
  Needs needs;
  needs.symbols["AAA"];
  needs.symbols["BBB"];
  needs.house_index = true;
  needs.hpi_months = {"2020-06"};
  MarketData fresh{stub.url(), stub.url()};
  const quotes::Quotes in_turn = market::fetch(fresh, needs, false);
  ASSERT_TRUE(quotes::price(in_turn, "BBB"));
  stub.clear_requests();
  const quotes::Quotes ahead = market::fetch(fresh, needs, true);
  EXPECT_EQ(ahead, in_turn);
  // With every answer already kept, looking ahead submits no job, and the pool starts threads only
  // for submitted jobs.
  EXPECT_EQ(market::detail::MarketDataAccess::pool(fresh).threads(), 0u);
  EXPECT_TRUE(stub.targets().empty());
}

}  // namespace
