/*
 * Tests the market lookups on MarketData (ticker resolution, prices, rates, trailing returns and
 * house-price figures) mostly by listing the exact requests that reach a stub service. A lookup
 * first turns the user's text into a listed symbol with a five-day chart request, then reads the
 * price from that same answer where it can, and asks for a quote or for history only when it must.
 * Answers obtained are kept for the run, while passing failures are kept for thirty seconds, so
 * many tests ask twice, move a fake clock and ask again. The order of steps matters throughout:
 * clearing the request log, changing the stub or moving the clock at another point changes which
 * requests are expected.
 */
#include "finance_lib/market/market_data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "finance_lib/market/market_data_internal.h"
#include "finance_lib/market/uk_hpi.h"
#include "tests/finance_lib/market/cache_sizes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/market_stub.h"

namespace {

using namespace std::chrono;
using market::MarketData;
using market_test::cache_sizes;
using test_support::chart_target;
using test_support::cut_body;
using test_support::FakeLookupClock;
using test_support::MarketStub;
using test_support::status_failure;
using test_support::StubCloses;
using test_support::StubFailure;
using test_support::StubListing;
using Targets = std::vector<std::string>;

// Resolution sends this request, and so does the fallback to the last close, so it can appear
// twice for one price.
std::string five_days(const std::string& symbol) {
  return chart_target(symbol, "range=5d&interval=1d");
}
std::string quote(const std::string& symbol) {
  return chart_target(symbol, "range=1d&interval=1d");
}
std::string period(const std::string& symbol, const std::string& code) {
  return chart_target(symbol, "range=" + code + "&interval=1d");
}
// The bounds are UTC midnights in seconds and the end is exclusive: to include 2024-03-11 the end
// must be 2024-03-12, sent as 1710201600.
std::string range(const std::string& symbol, year_month_day from, year_month_day to_excl) {
  auto secs = [](year_month_day d) { return sys_seconds(sys_days(d)).time_since_epoch().count(); };
  return chart_target(symbol, "period1=" + std::to_string(secs(from)) +
                                  "&period2=" + std::to_string(secs(to_excl)) + "&interval=1d");
}

// Without a last price the listing offers only its closes, which sends a price lookup down the
// fallback path.
StubListing listing(StubCloses closes, std::optional<std::string> currency = "USD",
                    std::optional<double> last_price = std::nullopt) {
  StubListing l;
  l.closes = std::move(closes);
  l.currency = std::move(currency);
  l.last_price = last_price;
  return l;
}

// Every day from `from` to `to`, closing at 100 + the day's number in the range.
StubCloses daily(year_month_day from, year_month_day to) {
  StubCloses out;
  double close = 100.0;
  for (sys_days d{from}; d <= sys_days{to}; d += days{1}) {
    year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    out.emplace_back(buf, close);
    close += 1.0;
  }
  return out;
}

class Prices : public ::testing::Test {
 protected:
  // The requests made since the last call.
  Targets take() {
    // The log is emptied with each call, so an expectation covers just the steps since the
    // previous one. Tests also call this for its side effect alone, to drop requests they do not
    // check.
    Targets t = stub.targets();
    stub.clear_requests();
    return t;
  }

  MarketStub stub;
  FakeLookupClock fake_time;
  // Must stay the last member: it is built from the stub's address and the fake clock, and is
  // destroyed before either of them.
  MarketData md{stub.url(), stub.url(), market::system_fetch, fake_time.clock()};
};

TEST(CandidateTickers, OrderAndForms) {
  struct Row {
    const char* input;
    Targets want;
  };
  // A text that starts with £ and has no .L suffix gets its London form first. The trimmed text
  // follows, then the text without its currency signs; repeated or empty forms are dropped. So
  // ££$THG gives THG.L, ££$THG and THG, while $£X, which starts with a dollar sign, gets no London
  // form, and a lone £ has nothing left to strip.
  const Row cases[] = {
      {"£THG", {"THG.L", "£THG", "THG"}},
      {"$NVDA", {"$NVDA", "NVDA"}},
      {"€SAP", {"€SAP", "SAP"}},
      {"AAPL", {"AAPL"}},
      {"£BP.L", {"£BP.L", "BP.L"}},
      {"  £ vod  ", {"vod.L", "£ vod", "vod"}},
      {"$£X", {"$£X", "X"}},
      {"££$THG", {"THG.L", "££$THG", "THG"}},
      {"£", {"£"}},
      {" AAPL ", {"AAPL"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(market::detail::_candidate_tickers(row.input), row.want);
  }
}

TEST_F(Prices, PoundSignTriesTheLondonListingFirstAndStopsThere) {
  stub.set_listing("THG.L", listing({{"2024-03-11", 60.0}}, "GBp"));
  stub.set_listing("THG", listing({{"2024-03-11", 5.0}}));  // an unrelated US company
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), "THG.L");
  // One request: a form with recent rows ends the search, so the US company's listing is not even
  // looked at.
  EXPECT_EQ(take(), Targets{five_days("THG.L")});
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), "THG.L");
  EXPECT_EQ(take(), Targets{});
}

TEST_F(Prices, CandidatesWithoutRecentHistoryAreSkipped) {
  StubListing stale = listing({{"2020-01-02", 1.0}});
  stale.periods["5d"] = {};  // listed, but no rows in the last five days
  stub.set_listing("THG.L", stale);
  stub.set_listing("THG", listing({{"2024-03-11", 5.0}}));
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), "THG");
  // The form with the pound sign is asked for as well, with the sign sent as its two UTF-8 bytes,
  // percent-encoded.
  EXPECT_EQ(take(), (Targets{five_days("THG.L"), five_days("%C2%A3THG"), five_days("THG")}));
}

TEST_F(Prices, UnresolvedTickerIsKeptAndNeverAskedAgain) {
  EXPECT_EQ(market::resolve_ticker(md, "$NOPE"), std::nullopt);
  EXPECT_EQ(take(), (Targets{five_days("%24NOPE"), five_days("NOPE")}));
  fake_time.advance(hours(5));  // a refusal is the service's answer, not a passing failure
  EXPECT_EQ(market::resolve_ticker(md, "$NOPE"), std::nullopt);
  // The other lookups start from the resolution, so one kept "unknown" answers all of them without
  // a request.
  EXPECT_EQ(market::get_price(md, "$NOPE"), std::nullopt);
  EXPECT_EQ(market::get_price_on(md, "$NOPE", 2024y / March / 10d), std::nullopt);
  EXPECT_FALSE(market::get_historical_return(md, "$NOPE", 5));
  EXPECT_EQ(take(), Targets{});
  // Prices are kept only under tickers that resolve; a return is kept even when there is none.
  EXPECT_EQ(cache_sizes(md).price, 0u);
  EXPECT_EQ(cache_sizes(md).returns, 1u);  // the unresolved return is kept as null
}

TEST_F(Prices, NullOrEmptyTickerAsksNothingAndKeepsNothing) {
  for (const std::optional<std::string>& t :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(market::resolve_ticker(md, t), std::nullopt);
    EXPECT_EQ(market::get_price(md, t), std::nullopt);
    EXPECT_EQ(market::get_price_on(md, t, 2024y / March / 10d), std::nullopt);
    EXPECT_FALSE(market::get_historical_return(md, t, 5));
  }
  EXPECT_EQ(take(), Targets{});
  auto kept = cache_sizes(md);
  EXPECT_EQ(kept.resolve + kept.price + kept.returns, 0u);
}

TEST_F(Prices, PenceFactorAppliesToTheQuoteAndToTheFallbackClose) {
  struct Row {
    const char* symbol;
    std::optional<std::string> currency;
    std::optional<double> last_price;
    double want;
    bool fallback;  // a second five-day request for the close
  };
  // The resolution's chart answer carries the quote when it has both the price and the code.
  const Row cases[] = {
      {"GBPENCE", "GBp", 152.3, 1.523, false},
      {"GBXPENCE", "GBX", 152.3, 1.523, false},
      {"POUNDS", "GBP", 152.3, 152.3, false},
      {"LOWERCASE", "gbx", 152.3, 152.3, false},
      {"NOCODE", std::nullopt, 152.3, 152.3, false},
      {"FALLBACK", "GBp", std::nullopt, 2.5, true},
      {"FALLBACKUSD", "USD", std::nullopt, 250.0, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.symbol);
    // The fallback uses the later close: 250 pence become 2.5 pounds. The factor applies to the
    // exact codes GBp and GBX; gbx in small letters is left alone, and so is a missing code.
    stub.set_listing(row.symbol, listing({{"2024-03-08", 240.0}, {"2024-03-11", 250.0}},
                                         row.currency, row.last_price));
    auto price = market::get_price(md, row.symbol);
    ASSERT_TRUE(price);
    EXPECT_NEAR(*price, row.want, 1e-12);
    // Builds the expected order: the resolution, then the quote if the first answer lacked the
    // price or the code, then the closes if the quote had no price either. NOCODE takes two
    // requests, FALLBACK three.
    Targets want = {five_days(row.symbol)};
    if (!row.currency || !row.last_price) want.push_back(quote(row.symbol));
    if (row.fallback) want.push_back(five_days(row.symbol));
    EXPECT_EQ(take(), want);
    EXPECT_EQ(market::get_price(md, row.symbol), price);  // kept
    EXPECT_EQ(take(), Targets{});
  }
}

TEST_F(Prices, APriceIsAsOfTheServicesTimeOfTheLastTrade) {
  StubListing traded = listing({{"2024-03-11", 171.0}}, "USD", 171.5);
  traded.market_time = 1710187200;  // 2024-03-11T20:00:00Z
  stub.set_listing("TRADED", traded);
  auto listed = market::get_listed_price(md, "TRADED");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->as_of, 1710187200);
}

TEST_F(Prices, ListedPriceCarriesTheCurrencyWithPenceReadAsPounds) {
  struct Row {
    const char* symbol;
    std::optional<std::string> currency;
    double last;
    double want_value;
    std::optional<std::string> want_currency;
  };
  // The value and its code change together: 7000 GBp become 70 GBP. A caller that converts by the
  // returned code must not divide by 100 again.
  const Row cases[] = {
      {"USDLISTED", "USD", 200.0, 200.0, "USD"},
      {"PENCE", "GBp", 7000.0, 70.0, "GBP"},
      {"PENCEX", "GBX", 7000.0, 70.0, "GBP"},
      {"POUNDS", "GBP", 7000.0, 7000.0, "GBP"},
      {"NOCODE", std::nullopt, 7000.0, 7000.0, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.symbol);
    stub.set_listing(row.symbol, listing({{"2024-03-11", row.last}}, row.currency, row.last));
    auto listed = market::get_listed_price(md, row.symbol);
    ASSERT_TRUE(listed);
    EXPECT_NEAR(listed->value, row.want_value, 1e-9);
    EXPECT_EQ(listed->currency, row.want_currency);
    EXPECT_TRUE(listed->as_of);  // the moment it was fetched, the service giving no time
    take();
    EXPECT_EQ(market::get_listed_price(md, row.symbol)->currency, row.want_currency);  // kept
    EXPECT_EQ(take(), Targets{});
  }
}

TEST_F(Prices, RateIsThePairsLastPriceAskedLikeAnyPrice) {
  // A pair is a listing of its own whose price is the rate: one dollar is 0.8 pounds. The close
  // differs from the last price so that the result shows which was read.
  stub.set_listing("USDGBP=X", listing({{"2024-03-11", 0.79}}, "GBP", 0.8));
  stub.set_listing("JPYGBP=X", listing({{"2024-03-11", 0.0}}, "GBP", 0.0));
  EXPECT_EQ(market::get_rate(md, "USD", "GBP"), 0.8);
  EXPECT_EQ(take(), Targets{five_days("USDGBP%3DX")});
  EXPECT_EQ(market::get_rate(md, "USD", "GBP"), 0.8);
  EXPECT_EQ(take(), Targets{});  // kept like a price

  // The same code on both sides is 1 by definition, and an empty code has no pair to ask for.
  EXPECT_EQ(market::get_rate(md, "GBP", "GBP"), 1.0);
  EXPECT_EQ(market::get_rate(md, "", "GBP"), std::nullopt);
  EXPECT_EQ(take(), Targets{});  // nothing asked

  EXPECT_EQ(market::get_rate(md, "EUR", "GBP"), std::nullopt);  // no such pair
  // A rate of 0 would turn every converted amount into nothing, so it reads as no rate, whereas a
  // price of 0 is returned as it is.
  EXPECT_EQ(market::get_rate(md, "JPY", "GBP"), std::nullopt);  // a reported zero
  take();

  // A transient failure is asked again once it expires, like any price's.
  stub.fail_next(status_failure(503), 1);
  EXPECT_EQ(market::get_rate(md, "CHF", "GBP"), std::nullopt);
  stub.set_listing("CHFGBP=X", listing({{"2024-03-11", 0.9}}, "GBP", 0.9));
  // The pair is now served, but the failure from the line before still answers until thirty
  // seconds have passed.
  EXPECT_EQ(market::get_rate(md, "CHF", "GBP"), std::nullopt);
  fake_time.advance(seconds(31));
  EXPECT_EQ(market::get_rate(md, "CHF", "GBP"), 0.9);
}

TEST_F(Prices, OneLoadReadsThePriceFromTheChartAnswerUnlessAFigureIsMissing) {
  struct Row {
    const char* symbol;
    std::optional<std::string> currency;
    std::optional<double> last_price;
    double want;
    std::vector<std::string> queries;  // what one holding's price and return asked, in order
  };
  const std::string days5 = "range=5d&interval=1d";
  const std::string day1 = "range=1d&interval=1d";
  const std::string years5 = "range=5y&interval=1d";
  const Row cases[] = {
      {"BOTH", "USD", 171.5, 171.5, {days5, years5}},
      {"PENCE", "GBp", 152.3, 1.523, {days5, years5}},
      {"ZERO", "USD", 0.0, 0.0, {days5, years5}},
      // Without a price the quote is asked for; it has none either, so the last close counts.
      {"NOPRICE", "USD", std::nullopt, 250.0, {days5, day1, days5, years5}},
      {"NOPRICEPENCE", "GBp", std::nullopt, 2.5, {days5, day1, days5, years5}},
      // Without a currency code the quote is asked for, which may name it.
      {"NOCODE", std::nullopt, 152.3, 152.3, {days5, day1, years5}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.symbol);
    // Two closes more than two years apart are enough for a return, so the five-year request does
    // not have to be followed by one for all history.
    stub.set_listing(row.symbol, listing({{"2022-01-03", 100.0}, {"2024-03-11", 250.0}},
                                         row.currency, row.last_price));
    auto price = market::get_price(md, row.symbol);
    ASSERT_TRUE(price);
    EXPECT_NEAR(*price, row.want, 1e-12);
    EXPECT_TRUE(market::get_historical_return(md, row.symbol, 5));
    Targets want;
    for (const auto& q : row.queries) want.push_back(chart_target(row.symbol, q));
    EXPECT_EQ(take(), want);
  }

  // A pension benchmark in one load: its price on a day, its price now and its return.
  stub.set_listing("VWRL.L",
                   listing(daily(2023y / January / 1d, 2024y / March / 11d), "GBp", 99.0));
  // The day's lookup asks for eight days either side of 4 March. That answer also carries the
  // current quote of 99 pence, which is why the price after it, 0.99, adds no request.
  EXPECT_TRUE(market::get_price_on(md, "VWRL.L", 2024y / March / 4d));
  EXPECT_EQ(market::get_price(md, "VWRL.L"), 0.99);
  EXPECT_TRUE(market::get_historical_return(md, "VWRL.L", 5));
  EXPECT_EQ(take(), (Targets{five_days("VWRL.L"),
                             range("VWRL.L", 2024y / February / 25d, 2024y / March / 12d),
                             period("VWRL.L", "5y")}));

  // The quote a chart answer carried is current for CHART_QUOTE_TTL only.
  stub.set_listing("LATER", listing({{"2024-03-11", 250.0}}, "USD", 171.5));
  ASSERT_EQ(market::resolve_ticker(md, "LATER"), "LATER");
  // Exactly the time limit, not a second more: a quote of that age already counts as old.
  fake_time.advance(market::CHART_QUOTE_TTL);
  EXPECT_EQ(market::get_price(md, "LATER"), 171.5);
  EXPECT_EQ(take(), (Targets{five_days("LATER"), quote("LATER")}));
}

TEST_F(Prices, PriceIsKeptForTheRunOnlyWhenObtained) {
  // A reported last price of zero comes back, is kept briefly (one dashboard load asks once),
  // and is asked again after that.
  stub.set_listing("ZERO", listing({{"2024-03-11", 1.0}}, "USD", 0.0));
  EXPECT_EQ(market::get_price(md, "ZERO"), 0.0);
  take();
  EXPECT_EQ(market::get_price(md, "ZERO"), 0.0);
  EXPECT_EQ(take(), Targets{});
  // One second past the thirty for which a zero price is kept.
  fake_time.advance(seconds(31));
  EXPECT_EQ(market::get_price(md, "ZERO"), 0.0);
  EXPECT_EQ(take(), Targets{quote("ZERO")});  // resolution kept, price asked again

  // Rate limiting after resolution: null, asked again once the failure has expired, kept
  // once obtained.
  StubListing l = listing({{"2024-03-11", 1.0}}, "USD", 42.0);
  stub.set_listing("BUSY", l);
  ASSERT_EQ(market::resolve_ticker(md, "BUSY"), "BUSY");
  fake_time.advance(market::CHART_QUOTE_TTL);  // the resolution's quote is no longer current
  StubListing limited = l;
  limited.status = 429;
  stub.set_listing("BUSY", limited);
  take();
  EXPECT_EQ(market::get_price(md, "BUSY"), std::nullopt);
  EXPECT_EQ(market::get_price(md, "BUSY"), std::nullopt);
  // One request for two questions: the stored failure answered the second.
  EXPECT_EQ(take(), Targets{quote("BUSY")});
  stub.set_listing("BUSY", l);
  fake_time.advance(seconds(31));
  EXPECT_EQ(market::get_price(md, "BUSY"), 42.0);
  // An obtained price has no expiry, so five hours change nothing, unlike the thirty seconds that
  // a failure lasts.
  fake_time.advance(hours(5));
  EXPECT_EQ(market::get_price(md, "BUSY"), 42.0);
  EXPECT_EQ(take(), Targets{quote("BUSY")});

  // No last price and no recent close: null, kept briefly too.
  StubListing empty5d = listing({{"2024-03-11", 1.0}}, "USD");
  stub.set_listing("NOPRICE", empty5d);
  ASSERT_EQ(market::resolve_ticker(md, "NOPRICE"), "NOPRICE");
  // Taken away only after the resolution, which needs rows in the last five days to accept the
  // symbol.
  empty5d.periods["5d"] = {};
  stub.set_listing("NOPRICE", empty5d);
  take();
  EXPECT_EQ(market::get_price(md, "NOPRICE"), std::nullopt);
  EXPECT_EQ(market::get_price(md, "NOPRICE"), std::nullopt);
  EXPECT_EQ(take(), (Targets{quote("NOPRICE"), five_days("NOPRICE")}));
  fake_time.advance(seconds(31));
  EXPECT_EQ(market::get_price(md, "NOPRICE"), std::nullopt);
  EXPECT_EQ(take(), (Targets{quote("NOPRICE"), five_days("NOPRICE")}));
}

// The close of `d` in the trading history below: month × 100 + day, in pence (2024-04-02
// closes at 402), so every expected price names its day.
double close_of(year_month_day d) {
  return static_cast<double>(static_cast<unsigned>(d.month()) * 100 +
                             static_cast<unsigned>(d.day()));
}

// Weekdays from 2023-12-01 to 2024-04-30 without the holidays (Christmas, New Year, Easter)
// and without a closure of eleven days, Saturday 10 to Tuesday 20 February.
StubCloses trading_days() {
  const sys_days closed[] = {2023y / December / 25d, 2023y / December / 26d, 2024y / January / 1d,
                             2024y / March / 29d, 2024y / April / 1d};
  StubCloses out;
  for (sys_days d{2023y / December / 1d}; d <= sys_days{2024y / April / 30d}; d += days{1}) {
    // The closes skip weekends, the listed holidays and the long closure, so a lookup on such a
    // day has to move to a neighbouring one. The longest gap runs from Friday 9 to Wednesday 21
    // February.
    const weekday wd{d};
    if (wd == Saturday || wd == Sunday) continue;
    if (std::find(std::begin(closed), std::end(closed), d) != std::end(closed)) continue;
    if (d >= sys_days{2024y / February / 10d} && d <= sys_days{2024y / February / 20d}) continue;
    year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    out.emplace_back(buf, close_of(ymd));
  }
  return out;
}

TEST_F(Prices, PriceOnTakesTheNearestTradingDayWithinAWeek) {
  stub.set_listing("PEN", listing(trading_days(), "GBp", 1.0));
  ASSERT_EQ(market::resolve_ticker(md, "PEN"), "PEN");
  struct Row {
    const char* name;
    year_month_day on;
    std::optional<year_month_day> close_day;  // nothing: null
  };
  // The first close from the day onwards wins if it is at most 7 days away; only otherwise does
  // the last close before it count, within 7 days too. So Saturday 23 December takes the 27th
  // although the 22nd is nearer. 12 February goes back to the 9th, since the next close is 9 days
  // off, while 14 February goes forward to the 21st, exactly 7 days on.
  const Row cases[] = {
      {"the 10th, a trading day", 2024y / January / 10d, 2024y / January / 10d},
      {"the 23rd, a Saturday before Christmas", 2023y / December / 23d, 2023y / December / 27d},
      {"the 27th, a Saturday", 2024y / January / 27d, 2024y / January / 29d},
      {"the 28th, a Sunday", 2024y / January / 28d, 2024y / January / 29d},
      {"the 28th, a trading day", 2024y / February / 28d, 2024y / February / 28d},
      {"the 30th, a trading day", 2024y / January / 30d, 2024y / January / 30d},
      {"the 31st, a trading day", 2024y / January / 31d, 2024y / January / 31d},
      {"the 30th, Easter Saturday", 2024y / March / 30d, 2024y / April / 2d},
      {"the 31st, Easter Sunday", 2024y / March / 31d, 2024y / April / 2d},
      {"the last day of February", 2024y / February / 29d, 2024y / February / 29d},
      {"early in a closure: the Friday before", 2024y / February / 12d, 2024y / February / 9d},
      {"late in a closure: the Wednesday 7 days on", 2024y / February / 14d,
       2024y / February / 21d},
      {"trading only before it", 2024y / May / 3d, 2024y / April / 30d},
      {"the last close 7 days before", 2024y / May / 7d, 2024y / April / 30d},
      {"the last close 8 days before", 2024y / May / 8d, std::nullopt},
      {"the first close 7 days after", 2023y / November / 24d, 2023y / December / 1d},
      {"the first close 8 days after", 2023y / November / 23d, std::nullopt},
      {"no close within 7 days either side", 2023y / June / 10d, std::nullopt},
      {"in the future", 2031y / January / 15d, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Drops the resolution's request in the first row, and whatever an earlier row left behind.
    take();
    auto price = market::get_price_on(md, "PEN", row.on);
    if (row.close_day) {
      ASSERT_TRUE(price);
      // Closes are in pence, so the close of 10 January, 110, is expected as 1.10.
      EXPECT_NEAR(*price, close_of(*row.close_day) * 0.01, 1e-12);
    } else {
      EXPECT_EQ(price, std::nullopt);
    }
    // One range request covers both directions; there is no other fallback. The pence
    // factor comes from the quote the last chart answer carried.
    EXPECT_EQ(take(),
              (Targets{range("PEN", sys_days{row.on} - days{8}, sys_days{row.on} + days{8})}));
  }
  // Nothing is kept: the same question asks again.
  EXPECT_TRUE(market::get_price_on(md, "PEN", 2024y / March / 10d));
  EXPECT_EQ(take().size(), 1u);
}

TEST_F(Prices, RatesOnTakeTheCloseOnOrBeforeEachDayFromOneRequestKeptForTheRun) {
  stub.set_listing("EURGBP=X", listing(trading_days(), "GBP", 0.85));
  struct Row {
    const char* name;
    year_month_day on;
    std::optional<year_month_day> close_day;  // nothing: null
  };
  // Unlike a price on a day, a rate looks back only, and further than a week where it must: 19
  // February takes the close of the 9th, ten days before. A later close is not used, so a day
  // before the first close has no rate.
  const Row cases[] = {
      {"a trading day", 2024y / January / 10d, 2024y / January / 10d},
      {"a Saturday: the Friday before", 2024y / January / 27d, 2024y / January / 26d},
      {"Christmas Day: the Friday before", 2023y / December / 25d, 2023y / December / 22d},
      {"New Year's Day", 2024y / January / 1d, 2023y / December / 29d},
      {"Easter Monday", 2024y / April / 1d, 2024y / March / 28d},
      {"late in an eleven-day closure: its eve", 2024y / February / 19d, 2024y / February / 9d},
      {"the last close", 2024y / April / 30d, 2024y / April / 30d},
      {"before the first close", 2023y / November / 30d, std::nullopt},
  };
  std::set<sys_days> days;
  for (const auto& row : cases) days.insert(sys_days{row.on});

  // The pair's symbol is known from its codes, so no five-day request to resolve it comes first.
  const auto rates = market::get_rates_on(md, "EUR", "GBP", days);
  // Each day asked for has an entry, also a day without a rate, so at() below cannot throw.
  ASSERT_EQ(rates.size(), days.size());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto rate = rates.at(sys_days{row.on});
    if (row.close_day) {
      EXPECT_EQ(rate, close_of(*row.close_day));
    } else {
      EXPECT_EQ(rate, std::nullopt);
    }
  }
  // One request from a week before the first day to the last, both included.
  EXPECT_EQ(take(), (Targets{range("EURGBP%3DX", 2023y / November / 23d, 2024y / May / 1d)}));
  EXPECT_EQ(market::get_rates_on(md, "EUR", "GBP", days), rates);
  EXPECT_EQ(take(), Targets{});  // kept
}

TEST_F(Prices, RatesOnOfOneCodeUnknownPairsAndFailures) {
  const std::set<sys_days> days{2024y / March / 11d, 2024y / March / 12d};
  using Rates = std::map<sys_days, std::optional<double>>;
  const Rates none{{2024y / March / 11d, std::nullopt}, {2024y / March / 12d, std::nullopt}};

  EXPECT_EQ(market::get_rates_on(md, "GBP", "GBP", days),
            (Rates{{2024y / March / 11d, 1.0}, {2024y / March / 12d, 1.0}}));
  EXPECT_EQ(market::get_rates_on(md, "", "GBP", days), none);
  // With no days there is nothing to look up, even for a pair that could exist.
  EXPECT_EQ(market::get_rates_on(md, "USD", "GBP", {}), Rates{});
  EXPECT_EQ(take(), Targets{});  // nothing asked

  // A pair the service does not know is null on every day, and not asked again.
  EXPECT_EQ(market::get_rates_on(md, "XXX", "GBP", days), none);
  EXPECT_EQ(take().size(), 1u);
  EXPECT_EQ(market::get_rates_on(md, "XXX", "GBP", days), none);
  EXPECT_EQ(take(), Targets{});

  // A close of 0 reads as no rate.
  stub.set_listing("JPYGBP=X", listing({{"2024-03-11", 0.0}}, "GBP", 0.0));
  EXPECT_EQ(market::get_rates_on(md, "JPY", "GBP", days), none);

  // A transient failure is asked again once it expires.
  stub.set_listing("USDGBP=X", listing({{"2024-03-11", 0.79}}, "GBP", 0.8));
  stub.fail_next(status_failure(503), 1);
  EXPECT_EQ(market::get_rates_on(md, "USD", "GBP", days), none);
  EXPECT_EQ(market::get_rates_on(md, "USD", "GBP", days), none);
  fake_time.advance(seconds(31));
  // The 12th has no close of its own and takes the one from the 11th.
  EXPECT_EQ(market::get_rates_on(md, "USD", "GBP", days),
            (Rates{{2024y / March / 11d, 0.79}, {2024y / March / 12d, 0.79}}));
}

TEST_F(Prices, PriceOnReachesACloseAWeekBackOnAnExchangeEastOfUtc) {
  // 09:30 at UTC+13 is 20:30 UTC the day before: Friday 1 March's row is stamped on 29 February.
  StubListing east = listing({{"2024-03-01", 50.0}});
  east.gmtoffset = 13 * 3600;
  stub.set_listing("EAST", east);
  // The range starts eight days before the 8th, on 29 February at midnight UTC, and so takes in
  // the row stamped that evening. A start only seven days back, on 1 March, would miss a close
  // that is still within the week.
  EXPECT_EQ(market::get_price_on(md, "EAST", 2024y / March / 8d), 50.0);
}

TEST_F(Prices, TrailingReturnOverTwoYears) {
  stub.set_listing(
      "RET", listing({{"2022-01-03", 100.0}, {"2023-01-03", 90.0}, {"2024-01-03", 121.0}}, "GBp"));
  auto r = market::get_historical_return(md, "RET", 5);
  ASSERT_TRUE(r);
  // The growth is 121 / 100 over 730 days, and 1.21 to the power 365/730 is 1.1, so 10 % a year.
  // Only the first and last closes count; the 90 between them plays no part. The pence code does
  // not matter, as it cancels out of the ratio.
  EXPECT_NEAR(r->rate, 0.1, 1e-12);
  EXPECT_EQ(r->years, 2.0);
  EXPECT_EQ(take(), (Targets{five_days("RET"), period("RET", "5y")}));
  EXPECT_TRUE(market::get_historical_return(md, "RET", 5));
  EXPECT_EQ(take(), Targets{});
}

TEST_F(Prices, TrailingReturnCutOffsGiveNullsThatAreKept) {
  struct Row {
    const char* symbol;
    StubCloses rows;
    std::optional<double> rate;  // nothing: null
    double years;
  };
  // The rows come in pairs on either side of a limit. The closes must span at least 183 days, the
  // first close must be above 0.001, and the yearly rate must lie from -0.99 to 5, both included.
  // The years are rounded to one decimal: 961 days are 2.63 years, given as 2.6.
  const Row cases[] = {
      {"DAYS182", {{"2023-01-01", 100.0}, {"2023-07-02", 110.0}}, std::nullopt, 0},
      {"DAYS183",
       {{"2023-01-01", 100.0}, {"2023-07-03", 110.0}},
       std::pow(1.1, 365.0 / 183) - 1,
       0.5},
      {"START0001", {{"2022-01-01", 0.001}, {"2023-01-01", 0.0011}}, std::nullopt, 0},
      {"START00011", {{"2022-01-01", 0.0011}, {"2023-01-01", 0.00121}}, 0.1, 1.0},
      {"RATE5", {{"2022-01-01", 100.0}, {"2023-01-01", 600.0}}, 5.0, 1.0},
      {"RATEABOVE5", {{"2022-01-01", 100.0}, {"2023-01-01", 601.0}}, std::nullopt, 0},
      {"RATEM099", {{"2022-01-01", 100.0}, {"2023-01-01", 1.0}}, -0.99, 1.0},
      {"RATEBELOWM099", {{"2022-01-01", 100.0}, {"2023-01-01", 0.9}}, std::nullopt, 0},
      {"YEARS26", {{"2021-01-01", 100.0}, {"2023-08-20", 100.0}}, 0.0, 2.6},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.symbol);
    stub.set_listing(row.symbol, listing(row.rows));
    auto r = market::get_historical_return(md, row.symbol, 5);
    ASSERT_EQ(r.has_value(), row.rate.has_value());
    if (r) {
      EXPECT_NEAR(r->rate, *row.rate, 1e-9);
      EXPECT_EQ(r->years, row.years);
    }
    take();
    // A missing return is kept as well, so the second question sends nothing.
    EXPECT_EQ(market::get_historical_return(md, row.symbol, 5).has_value(), row.rate.has_value());
    EXPECT_EQ(take(), Targets{});
  }
}

TEST_F(Prices, TooFewRowsForTheYearsFallsBackToAllHistory) {
  StubListing l = listing({{"2010-01-04", 50.0}, {"2015-01-05", 60.0}, {"2020-01-06", 100.0}});
  // Only the five-year answer is cut to a single row; a request for all history still gets the
  // three closes above.
  l.periods["5y"] = {{"2020-01-06", 100.0}};
  stub.set_listing("OLD", l);
  auto r = market::get_historical_return(md, "OLD", 5);
  ASSERT_TRUE(r);
  // The price doubles over 3654 days, which comes to about 7.2 % a year and rounds to 10.0 years.
  EXPECT_NEAR(r->rate, std::pow(2.0, 365.0 / 3654) - 1, 1e-12);
  EXPECT_EQ(r->years, 10.0);
  EXPECT_EQ(take(), (Targets{five_days("OLD"), period("OLD", "5y"), period("OLD", "max")}));

  StubListing single = listing({{"2020-01-06", 100.0}});
  stub.set_listing("NEW", single);
  EXPECT_FALSE(market::get_historical_return(md, "NEW", 5));
  // One row gives no growth however far back the request goes, and the lookup stops after trying
  // all history.
  EXPECT_EQ(take(), (Targets{five_days("NEW"), period("NEW", "5y"), period("NEW", "max")}));
}

TEST_F(Prices, CachesAreKeyedByTheTextAsPassedAndTheYears) {
  stub.set_listing("THG.L", listing(daily(2020y / January / 1d, 2024y / March / 11d), "GBp", 60.0));
  ASSERT_TRUE(market::get_historical_return(md, "£THG", 5));
  ASSERT_TRUE(market::get_historical_return(md, "£THG", 3));
  // Both returns share one resolution, but each number of years is a question of its own with its
  // own request.
  EXPECT_EQ(take(), (Targets{five_days("THG.L"), period("THG.L", "5y"), period("THG.L", "3y")}));

  EXPECT_EQ(market::get_price(md, "£THG"), 0.6);
  EXPECT_EQ(market::get_price(md, "THG.L"), 0.6);
  EXPECT_EQ(market::get_price(md, " THG.L"), 0.6);
  EXPECT_TRUE(market::get_historical_return(md, "THG.L", 5));
  // The first price used the quote from the last chart answer. The other two spellings each had to
  // be resolved, though all three lead to the same listing, and the return was asked for again
  // under its new text.
  EXPECT_EQ(take(), (Targets{five_days("THG.L"), five_days("THG.L"), period("THG.L", "5y")}));
  EXPECT_EQ(cache_sizes(md).resolve, 3u);
  EXPECT_EQ(cache_sizes(md).price, 3u);
  EXPECT_EQ(cache_sizes(md).returns, 3u);
}

// How a lookup can fail on the way, set up on the stub before the lookup.
struct Trouble {
  const char* name;
  std::function<void(MarketStub&)> arrange;  // makes the next request(s) fail
  // False when the connection itself fails, because such a request never reaches the stub and
  // leaves no trace in its log.
  bool logged;                               // whether the stub sees the failed request
};

// Each failure here is one the lookup gives up on without waiting: it either carries no
// Retry-After or asks for a minute, which is too long to wait out.
std::vector<Trouble> transient_troubles() {
  return {
      {"429 without Retry-After", [](MarketStub& s) { s.fail_next(status_failure(429)); }, true},
      {"429 with a long Retry-After", [](MarketStub& s) { s.fail_next(status_failure(429, 60)); },
       true},
      {"503 without Retry-After", [](MarketStub& s) { s.fail_next(status_failure(503)); }, true},
      {"500", [](MarketStub& s) { s.fail_next(status_failure(500)); }, true},
      {"body cut short", [](MarketStub& s) { s.fail_next(cut_body()); }, true},
      {"connection refused", [](MarketStub& s) { s.set_offline(true); }, false},
  };
}

TEST_F(Prices, TransientFailureIsKeptForThirtySecondsOnly) {
  for (const auto& trouble : transient_troubles()) {
    SCOPED_TRACE(trouble.name);
    // A stub, clock and MarketData for each trouble, so that no failure or answer kept from one
    // row reaches the next.
    MarketStub s;
    s.set_listing("AAPL", listing(daily(2022y / January / 1d, 2024y / March / 11d), "USD", 171.5));
    FakeLookupClock t;
    MarketData m{s.url(), s.url(), market::system_fetch, t.clock()};
    trouble.arrange(s);
    EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt);
    // The return needs the same resolution as the price, so the failure kept there answers it too.
    EXPECT_FALSE(market::get_historical_return(m, "AAPL", 5));
    // One failed request, and the failure answers every question for a while.
    EXPECT_EQ(s.targets(), trouble.logged ? Targets{five_days("AAPL")} : Targets{});
    // The service works again from here on, so the nulls below can come only from the failure that
    // was kept.
    s.set_offline(false);
    t.advance(seconds(29));
    EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt);
    EXPECT_FALSE(market::get_historical_return(m, "AAPL", 5));
    EXPECT_EQ(s.targets().size(), trouble.logged ? 1u : 0u);
    // 29 and 2 seconds make 31, just past the limit; the two checks enclose it.
    t.advance(seconds(2));
    EXPECT_EQ(market::get_price(m, "AAPL"), 171.5);
    EXPECT_TRUE(market::get_historical_return(m, "AAPL", 5));
    EXPECT_TRUE(t.sleeps().empty());  // no Retry-After short enough to wait for
  }
}

TEST_F(Prices, TransientFailureAfterResolutionIsKeptBriefly) {
  for (const auto& trouble : transient_troubles()) {
    SCOPED_TRACE(trouble.name);
    MarketStub s;
    s.set_listing("AAPL", listing({{"2024-03-11", 170.0}}, "USD", 171.5));
    FakeLookupClock t;
    MarketData m{s.url(), s.url(), market::system_fetch, t.clock()};
    ASSERT_EQ(market::resolve_ticker(m, "AAPL"), "AAPL");
    t.advance(market::CHART_QUOTE_TTL);  // so the quote is asked for
    s.clear_requests();
    trouble.arrange(s);
    EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt);  // the quote fails
    EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt);
    // Just the quote appears. A quote that fails in passing does not lead to the last close, which
    // at 170 would have been taken for the current price.
    EXPECT_EQ(s.targets(), trouble.logged ? Targets{quote("AAPL")} : Targets{});
    s.set_offline(false);
    t.advance(seconds(31));
    EXPECT_EQ(market::get_price(m, "AAPL"), 171.5);
    EXPECT_EQ(market::resolve_ticker(m, "AAPL"), "AAPL");  // the resolution was kept
  }
}

TEST_F(Prices, LondonListingFailingTransientlyNeverLetsALaterCandidateWin) {
  for (const auto& trouble : transient_troubles()) {
    SCOPED_TRACE(trouble.name);
    MarketStub s;
    s.set_listing("THG.L", listing({{"2024-03-11", 60.0}}, "GBp", 61.0));
    s.set_listing("THG", listing({{"2024-03-11", 5.0}}, "USD", 5.0));  // an unrelated company
    FakeLookupClock t;
    MarketData m{s.url(), s.url(), market::system_fetch, t.clock()};
    trouble.arrange(s);
    // THG would have answered with the price of another company. The search ends instead, as the
    // London listing may well exist.
    EXPECT_EQ(market::resolve_ticker(m, "£THG"), std::nullopt);
    EXPECT_EQ(market::get_price(m, "£THG"), std::nullopt);
    EXPECT_EQ(s.targets(), trouble.logged ? Targets{five_days("THG.L")} : Targets{});
    s.set_offline(false);
    t.advance(seconds(31));
    EXPECT_EQ(market::resolve_ticker(m, "£THG"), "THG.L");
    EXPECT_EQ(market::get_price(m, "£THG"), 0.61);
  }
}

TEST_F(Prices, RateLimitOnTheLondonListingEndsTheResolution) {
  StubListing limited = listing({{"2024-03-11", 60.0}}, "GBp", 61.0);
  // This status stays on the listing, so each request for it is limited, unlike a failure set for
  // the next request only.
  limited.status = 429;
  stub.set_listing("THG.L", limited);
  stub.set_listing("THG", listing({{"2024-03-11", 5.0}}));
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), std::nullopt);
  EXPECT_EQ(take(), Targets{five_days("THG.L")});
  // Refused for good (unknown to the service), the London form gives way to the next one.
  StubListing unknown = listing({});
  unknown.status = 404;
  stub.set_listing("THG.L", unknown);
  // Without this step the kept failure would answer and the 404 would go unseen.
  fake_time.advance(seconds(31));
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), "THG");
  EXPECT_EQ(take(), (Targets{five_days("THG.L"), five_days("%C2%A3THG"), five_days("THG")}));
}

TEST_F(Prices, ShortRetryAfterIsWaitedOutWithinTheLookup) {
  struct Row {
    const char* name;
    std::vector<StubFailure> failures;  // for the first requests, in order
    std::optional<double> price;
    std::vector<milliseconds> sleeps;
    std::size_t requests;
  };
  // A wait happens only for 429 or 503 with a Retry-After of at most 5 seconds, and once per
  // request: 5 is waited out, 6 is not, and a second 429 after the wait counts as the result. A
  // Retry-After of 0 still counts as a wait, recorded with no length.
  const Row cases[] = {
      {"429, Retry-After 1", {status_failure(429, 1)}, 171.5, {seconds(1)}, 2},
      {"429, Retry-After 0", {status_failure(429, 0)}, 171.5, {milliseconds(0)}, 2},
      {"503, Retry-After 5", {status_failure(503, 5)}, 171.5, {seconds(5)}, 2},
      {"429, Retry-After 6", {status_failure(429, 6)}, std::nullopt, {}, 1},
      {"429 without Retry-After", {status_failure(429)}, std::nullopt, {}, 1},
      {"500 with Retry-After 1", {status_failure(500, 1)}, std::nullopt, {}, 1},
      {"waited once only",
       {status_failure(429, 1), status_failure(429, 1)},
       std::nullopt,
       {seconds(1)},
       2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MarketStub s;
    s.set_listing("AAPL", listing({{"2024-03-11", 170.0}}, "USD", 171.5));
    FakeLookupClock t;
    MarketData m{s.url(), s.url(), market::system_fetch, t.clock()};
    for (const auto& f : row.failures) s.fail_next(f);
    EXPECT_EQ(market::get_price(m, "AAPL"), row.price);
    // The fake clock records the waits instead of sleeping, so the lengths can be checked exactly
    // and the test stays fast.
    EXPECT_EQ(t.sleeps(), row.sleeps);
    EXPECT_EQ(s.targets().size(), row.requests);
  }
}

TEST_F(Prices, ListingRateLimitWithShortRetryAfterIsAskedTwiceThenFails) {
  StubListing limited = listing({{"2024-03-11", 1.0}}, "USD", 42.0);
  limited.status = 429;
  limited.retry_after = 2;
  stub.set_listing("BUSY", limited);
  EXPECT_EQ(market::get_price(md, "BUSY"), std::nullopt);
  // The second request follows the wait; as it is limited too, the resolution fails and no quote
  // is asked for.
  EXPECT_EQ(take(), (Targets{five_days("BUSY"), five_days("BUSY")}));
  EXPECT_EQ(fake_time.sleeps(), std::vector<milliseconds>{seconds(2)});
}

// What a dashboard load asks: two holdings' prices and returns, a pension benchmark's price
// near its valuation date, and the house-price figures. The number of answers that came back.
int dashboard_load(MarketData& m) {
  int answers = 0;
  for (const char* symbol : {"AAPL", "£THG"}) {
    // A bool adds 1 when there is a value. Two holdings with two figures each, one benchmark price
    // and three house-price figures make eight in all.
    answers += market::get_price(m, symbol).has_value();
    answers += market::get_historical_return(m, symbol, 5).has_value();
  }
  answers += market::get_price_on(m, "VWRL.L", 2024y / March / 4d).has_value();
  answers += market::get_uk_hpi_latest(m).has_value();
  answers += market::get_uk_hpi_cagr(m, 10).has_value();
  answers += market::get_uk_hpi_at(m, "2019-12").has_value();
  return answers;
}
constexpr int DASHBOARD_ANSWERS = 8;

TEST(PricesOutage, LoadWhileOfflineThenThirtyOneSecondsAfterTheServiceReturns) {
  MarketStub s;
  s.set_listing("AAPL", listing(daily(2020y / January / 1d, 2024y / March / 11d), "USD", 171.5));
  s.set_listing("THG.L", listing(daily(2020y / January / 1d, 2024y / March / 11d), "GBp", 61.0));
  // The wrong company for £THG. It would also give a price, so the count of answers alone would
  // not show the mistake; the resolution is checked for that further down.
  s.set_listing("THG", listing({{"2024-03-11", 5.0}}));
  s.set_listing("VWRL.L", listing(daily(2024y / January / 1d, 2024y / March / 11d), "GBP", 99.0));
  s.set_hpi_month("2024-12", test_support::hpi_topic("2024-12", 290000, 150.0, 2.5));
  // The growth over ten years needs this month as well as the latest one.
  s.set_hpi_month("2014-12", test_support::hpi_topic("2014-12", 190000, 100.0, 5.0));
  s.set_hpi_month("2019-12", test_support::hpi_topic("2019-12", 230000, 125.0, 1.5));
  s.set_hpi_latest("2024-12");
  FakeLookupClock t;
  MarketData m{s.url(), s.url(), market::system_fetch, t.clock()};

  s.set_offline(true);
  EXPECT_EQ(dashboard_load(m), 0);
  s.set_offline(false);
  t.advance(seconds(10));
  EXPECT_EQ(dashboard_load(m), 0);  // the failures are still remembered...
  // Empty for two reasons: the offline requests did not reach the stub, and the second load was
  // answered by the failures that were kept.
  EXPECT_EQ(s.targets(), Targets{});
  // 10 and 21 seconds make 31 since the first failures. The load in between did not prolong them.
  t.advance(seconds(21));
  EXPECT_EQ(dashboard_load(m), DASHBOARD_ANSWERS);  // ...but not for longer than 30 seconds
  EXPECT_EQ(market::resolve_ticker(m, "£THG"), "THG.L");

  // Answers now kept for the run: a later outage changes nothing.
  s.set_offline(true);
  t.advance(hours(1));
  EXPECT_EQ(market::get_price(m, "AAPL"), 171.5);
  EXPECT_TRUE(market::get_historical_return(m, "£THG", 5));
  EXPECT_TRUE(market::get_uk_hpi_cagr(m, 10));
}

TEST(PricesBackOff, RepeatedRateLimitsSendLookupsToTheHostOneAtATime) {
  // Each request waits for company, or for a moment alone; the fake counts how many were ever
  // in flight together.
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  int most = 0;
  bool limit = true;
  auto fetch = [&](const market::FetchRequest&) {
    // The wait below releases this lock, which lets other threads in to be counted; holding it
    // throughout would keep the highest count at 1 whatever the lookups did.
    std::unique_lock lock(mu);
    ++in_flight;
    most = std::max(most, in_flight);
    cv.notify_all();
    // Long enough for another thread to arrive when nothing holds it back.
    cv.wait_for(lock, milliseconds(200), [&] { return in_flight > 1; });
    --in_flight;
    // Both are failures that may pass, but only the 429 counts towards the back-off.
    return limit ? market::FetchResult{"", 429, "Too Many Requests"}
                 : market::FetchResult{"", 500, "busy"};
  };
  FakeLookupClock t;
  MarketData m{"http://q.example", "http://h.example", fetch, t.clock()};
  auto ask_from_threads = [&](const std::string& prefix) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // Each thread asks for a symbol of its own, since a failure kept for a shared one would
      // answer without a request. The index is copied, as the loop changes it while the threads
      // start.
      threads.emplace_back([&, i] { market::get_price(m, prefix + std::to_string(i)); });
    }
    for (auto& th : threads) th.join();
  };

  // Sent one after another, these are just enough limits in a row to start the back-off before the
  // threads begin.
  for (int i = 0; i < market::BACKOFF_AFTER; ++i) market::get_price(m, "S" + std::to_string(i));
  ask_from_threads("A");
  // The count covers the whole test up to here, so at no time were two requests in flight
  // together.
  EXPECT_EQ(most, 1);

  // Any answer but 429 ends the back-off.
  {
    std::lock_guard lock(mu);
    limit = false;
  }
  // This lookup still goes out under the back-off; its 500 is what ends it, so it must finish
  // before the threads start.
  market::get_price(m, "B");
  ask_from_threads("C");
  EXPECT_GT(most, 1);
}

TEST(PricesOffline, ClosedPortGivesNullsEverywhere) {
  MarketData md{"http://127.0.0.1:9", "http://127.0.0.1:9"};
  EXPECT_EQ(market::resolve_ticker(md, "£THG"), std::nullopt);
  EXPECT_EQ(market::get_price(md, "AAPL"), std::nullopt);
  EXPECT_EQ(market::get_price_on(md, "AAPL", 2024y / March / 10d), std::nullopt);
  EXPECT_FALSE(market::get_historical_return(md, "AAPL", 5));
  EXPECT_FALSE(market::get_uk_hpi_latest(md));
  EXPECT_FALSE(market::get_uk_hpi_at(md, "2015-03"));
  EXPECT_FALSE(market::get_uk_hpi_cagr(md, 10));
}

TEST(PricesConcurrency, ManyThreadsShareTheCaches) {
  MarketStub stub;
  const char* symbols[] = {"AAA", "BBB", "CCC.L", "DDD"};
  for (const char* s : symbols) {
    stub.set_listing(s, listing(daily(2020y / January / 1d, 2024y / March / 11d), "GBp", 250.0));
  }
  stub.set_hpi_month("2024-12", test_support::hpi_topic("2024-12", 290000, 150.0, 2.5));
  stub.set_hpi_month("2014-12", test_support::hpi_topic("2014-12", 190000, 100.0, 5.0));
  stub.set_hpi_latest("2024-12");
  MarketData md{stub.url(), stub.url()};

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // The thread's number shifts the start, so at any moment threads tend to ask for different
        // symbols, yet each symbol is asked for by all of them.
        const std::string s = symbols[(t + i) % 4];
        if (market::resolve_ticker(md, s) != s) ++wrong;
        if (market::get_price(md, s) != 2.5) ++wrong;
        // One, two or three years in turn. With four symbols that makes twelve different returns,
        // the number the cache must hold at the end.
        auto r = market::get_historical_return(md, s, 1 + i % 3);
        if (!r || r->years <= 0.5) ++wrong;
        if (i % 5 == 0 && !market::get_price_on(md, s, 2024y / March / 4d)) ++wrong;
        auto latest = market::get_uk_hpi_latest(md);
        if (!latest || latest->date != "2024-12") ++wrong;
        auto growth = market::get_uk_hpi_cagr(md, 10);
        // The index grows from 100 to 150 over 3653 days, and 1.5 to the power 365/3653 is
        // 1.041345. Counting exactly ten years would give 1.041380, outside the tolerance.
        if (!growth || std::abs(growth->rate - 0.041345) > 5e-7) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Four entries, not one per thread: callers that meet on a symbol must not add a second entry
  // for it.
  EXPECT_EQ(cache_sizes(md).resolve, 4u);
  EXPECT_EQ(cache_sizes(md).price, 4u);
  EXPECT_EQ(cache_sizes(md).returns, 12u);
}

TEST(PricesConcurrency, TransientFailuresNeverHideAKeptAnswer) {
  // Every other request is refused with 429; the rest answer a two-year chart at price 10.
  const std::string chart =
      R"({"chart":{"result":[{"meta":{"currency":"USD","regularMarketPrice":10.0,"gmtoffset":0},)"
      R"("timestamp":[1641204000,1704276000],"indicators":{"quote":[{"close":[5.0,10.0]}]}}],)"
      R"("error":null}})";
  std::atomic<int> asked{0};
  std::atomic<bool> offline{false};
  auto fetch = [&](const market::FetchRequest&) {
    if (offline) return market::FetchResult{"Couldn't connect to server", 0, ""};
    if (++asked % 2 == 0) return market::FetchResult{"", 429, "Too Many Requests"};
    return market::FetchResult{"", 200, chart};
  };
  FakeLookupClock t;
  MarketData m{"http://q.example", "http://h.example", fetch, t.clock()};
  const char* symbols[] = {"AAA", "BBB", "CCC", "DDD"};
  // Counts per symbol how often the price was seen, since which requests are limited depends on
  // how the threads interleave.
  std::atomic<int> prices_seen[4] = {};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 30; ++i) {
        const int n = (k + i) % 4;
        if (market::get_price(m, symbols[n]) == 10.0) ++prices_seen[n];
        market::get_historical_return(m, symbols[n], 5);
        // Moves the shared clock often enough for failures to expire while other threads are still
        // asking, which brings about the race between storing a price and storing a failure.
        if (i % 7 == 0) t.advance(seconds(11));
      }
    });
  }
  for (auto& th : threads) th.join();

  // Set only after the threads have ended. With the service gone and each failure long expired, a
  // price can now come only from the cache.
  offline = true;
  t.advance(hours(1));
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(symbols[n]);
    if (prices_seen[n] > 0) {
      EXPECT_EQ(market::get_price(m, symbols[n]), 10.0);
    }
  }
  // Guards against a run in which no price was ever seen and the loop above checked nothing.
  EXPECT_GT(prices_seen[0] + prices_seen[1] + prices_seen[2] + prices_seen[3], 0);

  // The same rule without the race: a failure stored after the price does not replace it.
  auto& cache = market::detail::MarketDataAccess::price_cache(m);
  // Put straight into the cache with an expiry still ahead, so the stored failure would answer if
  // it had taken the price's place.
  cache.store("AAA", market::Fetched<market::ListedPrice>::failure(true), t.now() + seconds(30));
  EXPECT_EQ(market::get_price(m, "AAA"), 10.0);
}

}  // namespace

namespace {

// The status's lists, by kind, for one comparison.
std::map<std::string, std::vector<std::string>> troubles(MarketData& m) {
  const auto s = market::market_status(m);
  std::map<std::string, std::vector<std::string>> out;
  // Empty lists are left out, so comparing with a map of one entry also proves that the symbol is
  // in no other list.
  if (!s.offline.empty()) out["offline"] = s.offline;
  if (!s.rate_limited.empty()) out["rate_limited"] = s.rate_limited;
  if (!s.unknown_symbol.empty()) out["unknown_symbol"] = s.unknown_symbol;
  if (!s.pending.empty()) out["pending"] = s.pending;
  return out;
}

TEST(PriceTroubles, EachMissingPriceIsListedByWhyAndRetryAsksAgainForThePassingOnes) {
  struct Row {
    const char* name;
    std::function<void(MarketStub&)> arrange;
    const char* kind;
    bool passes;  // a retry asks again
  };
  // A 503 that asks for a pause is listed with the rate limits; a 500, a refused connection and a
  // cut body all count as offline. Only the unknown symbol is a final answer, which a retry leaves
  // alone.
  const Row rows[] = {
      {"connection refused", [](MarketStub& s) { s.set_offline(true); }, "offline", true},
      {"429", [](MarketStub& s) { s.fail_next(status_failure(429)); }, "rate_limited", true},
      {"503 with a long Retry-After", [](MarketStub& s) { s.fail_next(status_failure(503, 60)); },
       "rate_limited", true},
      {"500", [](MarketStub& s) { s.fail_next(status_failure(500)); }, "offline", true},
      {"body cut short", [](MarketStub& s) { s.fail_next(cut_body()); }, "offline", true},
      {"unknown symbol", [](MarketStub&) {}, "unknown_symbol", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MarketStub s;
    const bool unknown = std::string(row.kind) == "unknown_symbol";
    if (!unknown)
      s.set_listing("AAPL",
                    listing(daily(2024y / January / 1d, 2024y / March / 11d), "USD", 171.5));
    row.arrange(s);
    FakeLookupClock t;
    std::vector<std::string> lines;
    market::MarketOptions options;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    MarketData m{s.url(), s.url(), market::system_fetch, t.clock(), options};

    EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt);
    using Lists = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(troubles(m), (Lists{{row.kind, {"AAPL"}}}));
    // One line for the one trouble, though the status was read in between: reading it logs
    // nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(std::string("WARN market: ") + row.kind + ": ")) << lines[0];
    // Asked again on another thread, as the valuation does after the look-ahead: the failure
    // kept answers, and why it failed stays.
    std::thread([&] { EXPECT_EQ(market::get_price(m, "AAPL"), std::nullopt); }).join();
    EXPECT_EQ(troubles(m), (Lists{{row.kind, {"AAPL"}}}));

    s.set_offline(false);
    market::forget_transient_failures(m);
    // Cleared after the failures are forgotten, so what is in the log afterwards comes from the
    // repeated question alone.
    s.clear_requests();
    const auto again = market::get_price(m, "AAPL");
    EXPECT_EQ(!s.targets().empty(), row.passes);
    if (row.passes) {
      EXPECT_EQ(again, 171.5);
      EXPECT_EQ(troubles(m), Lists{});
    } else {
      // The refusal survives the retry, so the symbol stays listed without having been asked for
      // again.
      EXPECT_EQ(troubles(m), (Lists{{row.kind, {"AAPL"}}}));
    }
  }
}

TEST(PriceTroubles, BriefTroublesEndWithTheirFailures) {
  MarketStub s;
  s.set_offline(true);
  FakeLookupClock t;
  market::MarketOptions quiet;
  quiet.log = [](const std::string&) {};
  MarketData m{s.url(), s.url(), market::system_fetch, t.clock(), quiet};
  market::get_price(m, "AAPL");
  EXPECT_EQ(market::market_status(m).offline, std::vector<std::string>{"AAPL"});
  // At exactly the time limit the failure is over, and its entry in the status goes with it.
  t.advance(market::TRANSIENT_FAILURE_TTL);
  EXPECT_TRUE(market::market_status(m).offline.empty());
}

TEST(PriceTroubles, EachKindIsLoggedAtMostOnceAMinute) {
  MarketStub s;
  s.set_offline(true);
  FakeLookupClock t;
  std::vector<std::string> lines;
  market::MarketOptions options;
  options.log = [&](const std::string& line) { lines.push_back(line); };
  MarketData m{s.url(), s.url(), market::system_fetch, t.clock(), options};

  for (const char* symbol : {"AAA", "BBB", "CCC"}) market::get_price(m, symbol);
  market::get_uk_hpi_latest(m);
  // Three symbols and the house-price index failed, all of them offline, and share one line: the
  // limit is per kind, not per symbol or service.
  EXPECT_EQ(lines.size(), 1u);
  t.advance(seconds(59));
  market::get_price(m, "DDD");
  EXPECT_EQ(lines.size(), 1u);
  // The 59 seconds and this one make the full minute, at which the next line is allowed. DDD's
  // failure wrote no line and did not restart the minute.
  t.advance(seconds(1));
  market::get_price(m, "EEE");
  EXPECT_EQ(lines.size(), 2u);
  // Another kind has its own minute.
  s.set_offline(false);
  market::get_price(m, "NOPE");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "WARN market: unknown_symbol: NOPE");
  // The lines name hosts and symbols, never a figure of the user's.
  for (const auto& line : lines) EXPECT_EQ(line.find("171.5"), std::string::npos);
}

TEST(CacheOnly, AnswersFromWhatIsKeptAsksNothingAndKeepsNothing) {
  MarketStub s;
  s.set_listing("AAPL", listing(daily(2024y / January / 1d, 2024y / March / 11d), "USD", 171.5));
  s.set_listing("MSFT", listing(daily(2024y / January / 1d, 2024y / March / 11d), "USD", 400.0));
  MarketData m{s.url(), s.url()};
  ASSERT_EQ(market::get_price(m, "AAPL"), 171.5);
  s.clear_requests();
  // Taken with one price kept, to show afterwards that the lookups inside the scope left nothing
  // behind.
  const auto before = cache_sizes(m);
  {
    market::detail::CacheOnlyScope scope;
    EXPECT_EQ(market::get_price(m, "AAPL"), 171.5);
    // Counts the lookups that would have needed a request. A price that is already kept is none of
    // them; MSFT and the index below add one each.
    EXPECT_EQ(scope.asked(), 0u);
    EXPECT_EQ(market::get_price(m, "MSFT"), std::nullopt);
    EXPECT_FALSE(market::get_uk_hpi_latest(m));
    EXPECT_EQ(scope.asked(), 2u);
  }
  EXPECT_EQ(s.targets(), Targets{});
  const auto after = cache_sizes(m);
  EXPECT_EQ(after.resolve, before.resolve);
  EXPECT_EQ(after.price, before.price);
  EXPECT_EQ(after.hpi, before.hpi);
  // A lookup that was held back is not a failure of the service, so the status must not list MSFT
  // as offline.
  EXPECT_TRUE(market::market_status(m).offline.empty());
  // Outside the scope the lookup asks as usual. Had the null from inside been kept, it would be
  // returned here in place of 400.
  EXPECT_EQ(market::get_price(m, "MSFT"), 400.0);
}

}  // namespace
