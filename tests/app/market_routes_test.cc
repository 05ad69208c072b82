/*
 * Tests the house price, market status and summary endpoints on a test service whose price
 * requests go to a stub. Each test shapes the stub's answers or takes it offline, and several look
 * at the requests it received to tell a fresh fetch from a kept value. The market status reports
 * what the latest valuation of the accounts ran into, so the tests load the summary first and read
 * the status after it.
 */
#include "app/market_routes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/market_stub.h"
#include "tests/support/test_service.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test_support::MarketStub;
using test_support::TestService;

// A service without the demo data whose market and house prices come from `stub`.
std::function<void(app::ServiceOptions&)> empty_over(const MarketStub& stub) {
  // Holds the stub by reference and reads its address when the options are applied. The service
  // goes on asking the stub for prices, so the stub must be declared before the service and
  // outlive it.
  return [&stub](app::ServiceOptions& o) {
    test_support::without_demo_data(o);
    o.settings.market_url = stub.url();
    o.settings.hpi_url = stub.url();
  };
}

TEST(UkHpiRoute, AnswersLatestAndTenYearGrowthOnceFetched) {
  MarketStub stub;
  stub.set_hpi_month("2024-12", test_support::hpi_topic("2024-12", 290000, 150.0, 2.5));
  stub.set_hpi_month("2014-12", test_support::hpi_topic("2014-12", 190000, 100.0, 5.0));
  stub.set_hpi_latest("2024-12");
  TestService ts([&](app::ServiceOptions& o) {
    o.settings.market_url = stub.url();
    o.settings.hpi_url = stub.url();
  });
  auto c = ts.client();

  auto res = c.Get("/api/uk-hpi");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  // Keeps the members in the order they arrived; the plain json type sorts them by name and would
  // hide a change of order.
  auto body = ordered_json::parse(res->body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"latest", "cagr_10y"}));
  EXPECT_EQ(
      body["latest"].dump(),
      R"({"date":"2024-12","average_price":290000.0,"index":150.0,"annual_change_pct":0.025})");
  ASSERT_TRUE(body["cagr_10y"].is_object());
  EXPECT_EQ(body["cagr_10y"].begin().key(), "rate");
  // The rate follows the index, from 100 to 150, and not the average price, which would give about
  // 0.0432. The span is counted in days over 365: the ten years have 3653 days, and 1.5 to the
  // power 365/3653, less 1, is 0.041345. A plain tenth root would give 0.041380, which the
  // tolerance rejects.
  EXPECT_NEAR(body["cagr_10y"]["rate"].get<double>(), 0.041345, 5e-7);
  EXPECT_EQ(body["cagr_10y"]["years"], 10);
  EXPECT_EQ(stub.targets().size(), 3u);

  // With the earlier requests forgotten, an empty list after the second call means that the whole
  // answer came from kept data.
  stub.clear_requests();
  auto again = c.Get("/api/uk-hpi");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, res->body);
  EXPECT_TRUE(stub.targets().empty());
}

// Each failure is asked for twice and answers 200 with null members both times. The single request
// seen by the stub shows that a failed fetch is remembered too, and not repeated for every page.
TEST(UkHpiRoute, FailuresAnswerNullMembers) {
  MarketStub empty;
  empty.set_hpi_items(json::array());
  struct Row {
    const char* name;
    std::string hpi_url;
  };
  const Row cases[] = {
      {"empty items", empty.url()},
      {"closed port", "http://127.0.0.1:9"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TestService ts([&](app::ServiceOptions& o) { o.settings.hpi_url = row.hpi_url; });
    auto c = ts.client();
    for (int i = 0; i < 2; ++i) {
      auto res = c.Get("/api/uk-hpi");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, R"({"latest":null,"cagr_10y":null})");
    }
  }
  EXPECT_EQ(empty.targets().size(), 1u);  // the listing, once
}

}  // namespace

namespace {

httplib::Result post_json(httplib::Client& c, const std::string& path, const std::string& body) {
  return c.Post(path, body, "application/json");
}

TEST(MarketStatusRoute, SaysWhyPricesAreMissingAndWhatIsValuedWithoutThemUntilARetry) {
  MarketStub stub;
  test_support::StubListing aapl;
  aapl.closes = {{"2022-03-08", 150.0}, {"2024-03-08", 170.0}, {"2024-03-11", 171.0}};
  aapl.last_price = 171.5;
  stub.set_listing("AAPL", aapl);
  stub.set_offline(true);
  TestService ts(empty_over(stub));
  auto c = ts.client();
  ASSERT_EQ(post_json(c, "/api/accounts", R"({"name": "ISA", "category": "investment"})")->status,
            200);
  // The holdings are numbered in this order, which the expected lists and the later change to
  // holding 2 rely on. The third carries a current value of its own, so it needs no price and
  // never appears among those valued at cost.
  for (const char* holding :
       {R"({"symbol": "AAPL", "avg_price": 100, "units": 2})",
        R"({"symbol": "NOPE", "avg_price": 5, "units": 1})",
        R"({"symbol": "AAPL", "avg_price": 100, "units": 1, "current_value": 150})"}) {
    ASSERT_EQ(post_json(c, "/api/accounts/1/holdings", holding)->status, 200);
  }
  // A pension rolled forward by its benchmark, and one without a valuation to fall back to.
  ASSERT_EQ(post_json(c, "/api/accounts",
                      R"({"name": "Pension", "category": "pension", "benchmark_ticker": "AAPL"})")
                ->status,
            200);
  ASSERT_EQ(
      post_json(c, "/api/accounts/2/valuation", R"({"date": "2024-03-08", "value": 900})")->status,
      200);
  ASSERT_EQ(post_json(c, "/api/accounts",
                      R"({"name": "New", "category": "pension", "benchmark_ticker": "AAPL"})")
                ->status,
            200);

  // Nothing has been valued yet, so all the lists are empty although the stub is already offline.
  auto empty = c.Get("/api/market/status");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::parse(empty->body), R"({"offline": [], "rate_limited": [], "unknown_symbol": [],
                                          "pending": [], "at_cost": [],
                                          "at_last_valuation": []})"_json);

  // Valuing the accounts is what tries to fetch the prices. Both symbols fail, so holdings 1 and 2
  // are valued at cost and account 2 at its last valuation. Account 3 has no valuation to use and
  // is left out of the list. With no price at hand, there is no time to give for the prices
  // either.
  auto summary = c.Get("/api/summary");
  ASSERT_EQ(summary->status, 200);
  EXPECT_EQ(json::parse(summary->body)["prices_as_of"], nullptr);
  auto offline = c.Get("/api/market/status");
  ASSERT_TRUE(offline);
  EXPECT_EQ(json::parse(offline->body), R"({
    "offline": ["AAPL", "NOPE"], "rate_limited": [], "unknown_symbol": [], "pending": [],
    "at_cost": [{"account_id": 1, "holding_id": 1, "symbol": "AAPL"},
                {"account_id": 1, "holding_id": 2, "symbol": "NOPE"}],
    "at_last_valuation": [{"account_id": 2, "benchmark": "AAPL"}]})"_json);

  // Back online, a retry forgets the failures at once rather than after thirty seconds.
  stub.set_offline(false);
  auto retried = post_json(c, "/api/market/retry", "");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, 200);
  EXPECT_EQ(json::parse(retried->body), R"({"offline": [], "rate_limited": [],
    "unknown_symbol": [], "pending": [], "at_cost": [], "at_last_valuation": []})"_json);
  // The retry left the lists empty, and this load fills them from a new attempt. AAPL now has a
  // price, which also brings the pension's benchmark back, while NOPE moves from offline to
  // unknown because the stub answers but has no such listing.
  ASSERT_EQ(c.Get("/api/summary")->status, 200);
  auto after = c.Get("/api/market/status");
  ASSERT_TRUE(after);
  EXPECT_EQ(json::parse(after->body), R"({
    "offline": [], "rate_limited": [], "unknown_symbol": ["NOPE"], "pending": [],
    "at_cost": [{"account_id": 1, "holding_id": 2, "symbol": "NOPE"}],
    "at_last_valuation": []})"_json);

  // The ticker corrected, the unknown one is no longer anybody's trouble.
  auto fixed = c.Put("/api/holdings/2", R"({"symbol": "AAPL", "avg_price": 5, "units": 1})",
                     "application/json");
  ASSERT_TRUE(fixed);
  ASSERT_EQ(fixed->status, 200);
  // The status follows the latest valuation, so the summary has to be loaded again before the
  // corrected ticker shows.
  ASSERT_EQ(c.Get("/api/summary")->status, 200);
  auto corrected = c.Get("/api/market/status");
  ASSERT_TRUE(corrected);
  EXPECT_EQ(json::parse(corrected->body), R"({"offline": [], "rate_limited": [],
    "unknown_symbol": [], "pending": [], "at_cost": [], "at_last_valuation": []})"_json);
}

// "Prices as of" is when the prices stood, not when the page asked: here, without the
// service's time of the last trade, the moment the price was fetched, kept with the price.
TEST(MarketStatusRoute, PricesAreAsOfTheirOwnTime) {
  MarketStub stub;
  test_support::StubListing listing;
  listing.closes = {{"2024-03-08", 170.0}, {"2024-03-11", 171.0}};
  listing.last_price = 171.5;
  stub.set_listing("AAPL", listing);
  TestService ts(empty_over(stub));
  auto c = ts.client();
  ASSERT_EQ(post_json(c, "/api/accounts", R"({"name": "ISA", "category": "investment"})")->status,
            200);
  ASSERT_EQ(
      post_json(c, "/api/accounts/1/holdings", R"({"symbol": "AAPL", "avg_price": 1, "units": 1})")
          ->status,
      200);
  auto as_of = [&] {
    auto res = c.Get("/api/summary");
    return json::parse(res->body)["prices_as_of"];
  };
  // Whole seconds, to match the precision of the text the service returns.
  const auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The two readings enclose the load that fetches the price. All the times are cut to whole
  // seconds and may be equal, so the comparisons below include both ends.
  const auto before = seconds_now();
  const json first = as_of();
  const auto after = seconds_now();
  ASSERT_TRUE(first.is_string()) << first;
  // A UTC moment within the load that fetched the price.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char z = 0;
  // A count of 7 means that all six numbers and the closing letter were read; a text without the
  // zone letter would give 6.
  ASSERT_EQ(std::sscanf(first.get<std::string>().c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d,
                        &h, &mi, &sec, &z),
            7)
      << first;
  EXPECT_EQ(z, 'Z');
  // Calendar arithmetic on sys_days gives the moment in UTC, whatever time zone the machine is set
  // to.
  const std::chrono::sys_days day{std::chrono::year{y} / mo / d};
  const auto fetched =
      std::chrono::duration_cast<std::chrono::seconds>(
          (day + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{sec})
              .time_since_epoch())
          .count();
  EXPECT_GE(fetched, before);
  EXPECT_LE(fetched, after);
  // The kept price keeps its time.
  stub.clear_requests();
  // The same time without a new request shows that it is stored with the price and not taken when
  // the page is loaded.
  EXPECT_EQ(as_of(), first);
  EXPECT_TRUE(stub.targets().empty());
}

}  // namespace
