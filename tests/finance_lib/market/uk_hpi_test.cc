/*
 * Runs the UK house price lookups against a stub server with canned monthly records and checks
 * what they return, what they ask for and what they keep. The clock is moved by hand, so expiry
 * and waits can be tested without real delays. Tests compare the paths the stub has seen with the
 * expected ones, in order, and a repeated call that adds no path shows that the answer came from
 * the cache. A definite failure, such as a 404 or a malformed record, is kept, while a transient
 * one is asked again after thirty seconds. The last test replaces the network with its own fetch
 * function.
 */
#include "finance_lib/market/uk_hpi.h"

#include <cmath>

#include <gtest/gtest.h>

#include "finance_lib/market/market_data_internal.h"
#include "tests/finance_lib/market/cache_sizes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/market_stub.h"

namespace {

using market::MarketData;
using market_test::cache_sizes;
using nlohmann::json;
using test_support::cut_body;
using test_support::FakeLookupClock;
using test_support::hpi_topic;
using test_support::MarketStub;
using test_support::status_failure;
using test_support::StubFailure;
using Targets = std::vector<std::string>;

// The stub records targets with their query, so expectations use this form, while failures are set
// up on the same path without the query.
const std::string LISTING = "/data/ukhpi/region/united-kingdom.json?_pageSize=1";
std::string month_path(const std::string& m) {
  return "/data/ukhpi/region/united-kingdom/month/" + m + ".json";
}

class HousePrices : public ::testing::Test {
 protected:
  // The indexes 150, 125 and 100 make the growth factors come out as 1.5 over ten years and 1.2
  // over five.
  HousePrices() {
    // After the month come the average price, the index and the annual change in percent; the 2.5
    // here is returned as the fraction 0.025.
    stub.set_hpi_month("2024-12", hpi_topic("2024-12", 290000, 150.0, 2.5));
    stub.set_hpi_month("2019-12", hpi_topic("2019-12", 230000, 125.0, 1.5));
    stub.set_hpi_month("2014-12", hpi_topic("2014-12", 190000, 100.0, 5.0));
    stub.set_hpi_latest("2024-12");
  }
  // Returns the paths asked for since the previous take and clears the list, so that each
  // expectation covers only the calls made in between.
  Targets take() {
    Targets t = stub.targets();
    stub.clear_requests();
    return t;
  }

  MarketStub stub;
  FakeLookupClock fake_time;
  // Members are initialised in the order they are declared, so the stub and the clock must stand
  // above this line, which uses both.
  MarketData md{"http://127.0.0.1:9", stub.url(), market::system_fetch, fake_time.clock()};
};

TEST_F(HousePrices, LatestMonthTakesTwoRequestsOnce) {
  auto latest = market::get_uk_hpi_latest(md);
  ASSERT_TRUE(latest);
  EXPECT_EQ(
      market::to_json(*latest).dump(),
      R"({"date":"2024-12","average_price":290000.0,"index":150.0,"annual_change_pct":0.025})");
  EXPECT_EQ(take(), (Targets{LISTING, month_path("2024-12")}));
  for (const auto& r : stub.requests()) EXPECT_EQ(r.user_agent, "plimsy-finance-tracker/1.0");
  EXPECT_TRUE(market::get_uk_hpi_latest(md));
  EXPECT_EQ(take(), Targets{});
}

// The listing's item names a moved address that redirects to the record, and each hop is a request
// of its own, hence three paths.
TEST_F(HousePrices, LatestItemIsFollowedThroughRedirects) {
  stub.set_hpi_latest("2024-12", /*via_redirect=*/true);
  auto latest = market::get_uk_hpi_latest(md);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->date, "2024-12");
  EXPECT_EQ(take(), (Targets{LISTING, "/moved/month/2024-12.json", month_path("2024-12")}));
}

TEST_F(HousePrices, TenYearGrowthCountsTheLeapDays) {
  // The latest month has to be known before the past one can be worked out: 2024-12 less ten years
  // is 2014-12, which is why it is asked for last.
  auto growth = market::get_uk_hpi_cagr(md, 10);
  ASSERT_TRUE(growth);
  // 2014-12-01 to 2024-12-01 is 3653 days: 1.5 ^ (365 / 3653) - 1.
  EXPECT_NEAR(growth->rate, 0.041345, 5e-7);
  // The rate above is a fixed figure and this one tests the formula almost to double precision.
  // The 365.0 matters, since 365 / 3653 in integers would be 0.
  EXPECT_NEAR(growth->rate, std::pow(1.5, 365.0 / 3653) - 1, 1e-15);
  EXPECT_EQ(growth->years, 10);
  EXPECT_EQ(take(), (Targets{LISTING, month_path("2024-12"), month_path("2014-12")}));

  // Another span is another entry and one more past month; the same span asks nothing.
  auto five = market::get_uk_hpi_cagr(md, 5);
  ASSERT_TRUE(five);
  // 2019-12-01 to 2024-12-01 is 1827 days, five years of 365 plus the leap days of 2020 and 2024,
  // and 150 / 125 is 1.2.
  EXPECT_NEAR(five->rate, std::pow(1.2, 365.0 / 1827) - 1, 1e-15);
  EXPECT_EQ(five->years, 5);
  EXPECT_TRUE(market::get_uk_hpi_cagr(md, 10));
  // The ten-year growth has already fetched this month, and the single-month lookup shares that
  // entry.
  EXPECT_TRUE(market::get_uk_hpi_at(md, "2014-12"));
  EXPECT_EQ(take(), Targets{month_path("2019-12")});
}

TEST_F(HousePrices, OneMonthRecord) {
  auto month = market::get_uk_hpi_at(md, "2019-12");
  ASSERT_TRUE(month);
  EXPECT_EQ(market::to_json(*month).dump(), R"({"index":125.0,"average_price":230000.0})");
  EXPECT_FALSE(market::get_uk_hpi_at(md, "2015-03"));  // not served: 404
  // The 404 is kept like an answer, so two calls for 2015-03 leave just one path in the list.
  EXPECT_FALSE(market::get_uk_hpi_at(md, "2015-03"));
  EXPECT_EQ(take(), (Targets{month_path("2019-12"), month_path("2015-03")}));
}

TEST_F(HousePrices, BrokenLatestGivesNullsThatAreKept) {
  struct Row {
    const char* name;
    json items;  // the listing's items; null: keep the normal one
    json topic;  // the 2024-12 record; null: keep the normal one
    int listing_status = 200;
  };
  // The date, price and index stay good in both altered records, yet a missing or non-numeric
  // annual change makes the whole record count as null.
  json no_change = hpi_topic("2024-12", 290000, 150.0, 2.5);
  no_change.erase("percentageAnnualChange");
  json text_change = hpi_topic("2024-12", 290000, 150.0, 2.5);
  text_change["percentageAnnualChange"] = "2.5";
  const Row cases[] = {
      {"empty items", json::array(), nullptr},
      {"first item is an object", json::array({{{"_about", "x"}}}), nullptr},
      {"listing answers 404", nullptr, nullptr, 404},
      {"no annual change", nullptr, no_change},
      {"annual change is text", nullptr, text_change},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row gets its own stub and cache, otherwise the null kept for one row would answer the
    // next.
    MarketStub s;
    s.set_hpi_month("2024-12",
                    row.topic.is_null() ? hpi_topic("2024-12", 290000, 150.0, 2.5) : row.topic);
    // The past month is served normally, so a missing growth can only come from the latest month.
    s.set_hpi_month("2014-12", hpi_topic("2014-12", 190000, 100.0, 5.0));
    if (row.items.is_null()) {
      s.set_hpi_latest("2024-12");
    } else {
      s.set_hpi_items(row.items);
    }
    if (row.listing_status != 200)
      s.set_status("/data/ukhpi/region/united-kingdom.json", row.listing_status);
    FakeLookupClock t;
    MarketData m{"http://127.0.0.1:9", s.url(), market::system_fetch, t.clock()};
    EXPECT_FALSE(market::get_uk_hpi_latest(m));
    EXPECT_FALSE(market::get_uk_hpi_cagr(m, 10));
    // Rows stop at different points, some at the listing and some at the record, so the number is
    // noted here and only has to stay the same.
    auto asked = s.targets().size();
    t.advance(std::chrono::hours(5));  // a definite answer is kept for the run
    EXPECT_FALSE(market::get_uk_hpi_latest(m));
    EXPECT_FALSE(market::get_uk_hpi_cagr(m, 10));
    EXPECT_EQ(s.targets().size(), asked);
    EXPECT_EQ(cache_sizes(m).hpi, 1u);  // only the null latest; no growth entry
  }
}

// The address stays 2024-12 and only the month inside the record changes. The latest lookup passes
// that text on as it is, but growth needs a real year and month: 2024-13 has the right shape and
// still fails.
TEST_F(HousePrices, LatestMonthThatIsNotYearMonthHasNoGrowth) {
  for (const char* ref : {"December 2024", "2024-13", "2024-1", "24-12"}) {
    SCOPED_TRACE(ref);
    MarketStub s;
    s.set_hpi_month("2024-12", hpi_topic(ref, 290000, 150.0, 2.5));
    s.set_hpi_latest("2024-12");
    MarketData m{"http://127.0.0.1:9", s.url()};
    auto latest = market::get_uk_hpi_latest(m);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->date, ref);
    EXPECT_FALSE(market::get_uk_hpi_cagr(m, 10));
    EXPECT_EQ(s.targets().size(), 2u);  // no past month asked for
  }
}

TEST_F(HousePrices, FailedPastMonthIsKeptUnderBothKeys) {
  stub.set_status(month_path("2014-12"), 404);
  EXPECT_FALSE(market::get_uk_hpi_cagr(md, 10));
  EXPECT_EQ(take(), (Targets{LISTING, month_path("2024-12"), month_path("2014-12")}));
  // Five hours is far beyond the thirty seconds a transient failure is kept, so the silence that
  // follows shows the 404 is treated as definite.
  fake_time.advance(std::chrono::hours(5));
  EXPECT_FALSE(market::get_uk_hpi_cagr(md, 10));
  EXPECT_FALSE(market::get_uk_hpi_at(md, "2014-12"));
  EXPECT_EQ(take(), Targets{});

  // A zero past index cannot give a rate.
  stub.set_hpi_month("2019-12", hpi_topic("2019-12", 0, 0.0, 0.0));
  EXPECT_FALSE(market::get_uk_hpi_cagr(md, 5));
  // Zero years leaves no days between the two months, so the exponent 365 / days cannot be formed.
  EXPECT_FALSE(market::get_uk_hpi_cagr(md, 0));
}

TEST(HousePricesOutage, TransientFailuresAreKeptForThirtySecondsOnly) {
  const std::string past = month_path("2014-12");
  const std::string latest = month_path("2024-12");
  struct Row {
    const char* name;
    // The last row's failure value is not used, because an empty path selects set_offline instead.
    std::string path;  // the request that fails; "": the service is offline
    StubFailure failure;
    Targets asked;  // before the failure expires
  };
  const Row cases[] = {
      {"listing 503", "/data/ukhpi/region/united-kingdom.json", status_failure(503), {LISTING}},
      {"listing 429 with a long Retry-After",
       "/data/ukhpi/region/united-kingdom.json",
       status_failure(429, 60),
       {LISTING}},
      {"latest record cut short", latest, cut_body(), {LISTING, latest}},
      {"past month 500", past, status_failure(500), {LISTING, latest, past}},
      {"offline", "", status_failure(0), {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MarketStub s;
    s.set_hpi_month("2024-12", hpi_topic("2024-12", 290000, 150.0, 2.5));
    s.set_hpi_month("2014-12", hpi_topic("2014-12", 190000, 100.0, 5.0));
    s.set_hpi_latest("2024-12");
    FakeLookupClock t;
    MarketData m{"http://127.0.0.1:9", s.url(), market::system_fetch, t.clock()};
    if (row.path.empty()) {
      s.set_offline(true);
    } else {
      // Only one failure is queued, so the next request for this path gets the normal answer.
      s.fail_next(row.failure, 1, row.path);
    }
    EXPECT_FALSE(market::get_uk_hpi_cagr(m, 10));
    // The service is back before the failure expires, so the null at 29 seconds can only come from
    // the cache. At 31 seconds the lookup asks again, even where Retry-After said 60.
    s.set_offline(false);
    t.advance(std::chrono::seconds(29));
    EXPECT_FALSE(market::get_uk_hpi_cagr(m, 10));
    EXPECT_EQ(s.targets(), row.asked);
    t.advance(std::chrono::seconds(2));
    auto growth = market::get_uk_hpi_cagr(m, 10);
    ASSERT_TRUE(growth);
    EXPECT_NEAR(growth->rate, 0.041345, 5e-7);
    EXPECT_TRUE(market::get_uk_hpi_latest(m));
  }
}

TEST(HousePricesOutage, ShortRetryAfterIsWaitedOutWithinTheLookup) {
  MarketStub s;
  s.set_hpi_month("2024-12", hpi_topic("2024-12", 290000, 150.0, 2.5));
  s.set_hpi_latest("2024-12");
  // Without a path the failure hits whichever request comes first, here the listing. Three seconds
  // is short enough to sleep through, so the listing appears twice and the call still succeeds.
  s.fail_next(status_failure(503, 3));
  FakeLookupClock t;
  MarketData m{"http://127.0.0.1:9", s.url(), market::system_fetch, t.clock()};
  EXPECT_TRUE(market::get_uk_hpi_latest(m));
  EXPECT_EQ(s.targets(), (Targets{LISTING, LISTING, month_path("2024-12")}));
  EXPECT_EQ(t.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
}

TEST(FetchJson, OnlyA2xxJsonBodyIsADocument) {
  struct Row {
    const char* name;
    market::FetchResult answer;
    bool document;
  };
  // The 404 and 500 rows carry a valid JSON body, so only the status can rule them out. The
  // time-out row shows the other form of failure: an error text, status 0 and no body.
  const Row cases[] = {
      {"json", {"", 200, R"({"result":{}})"}, true},
      {"not found", {"", 404, R"({"result":{}})"}, false},
      {"server error", {"", 500, R"({"result":{}})"}, false},
      {"not json", {"", 200, "<html></html>"}, false},
      {"not UTF-8", {"", 200, "{\"a\":\"\xff\xfe\"}"}, false},
      {"time-out", {"Timeout was reached", 0, ""}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<market::FetchRequest> seen;
    // The function holds references to seen and row, so both must outlive the calls made through
    // md.
    MarketData md{"http://m", "http://h", [&](const market::FetchRequest& req) {
                    seen.push_back(req);
                    return row.answer;
                  }};
    EXPECT_EQ(market::detail::_fetch_json(md, "https://h.example/x.json").has_value(),
              row.document);
    // A single fetch is expected even for the 500 and the time-out, so this function does not
    // retry by itself. The assertion also guards the seen[0] reads below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "https://h.example/x.json");
    EXPECT_EQ(seen[0].headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"User-Agent", "plimsy-finance-tracker/1.0"}}));
    EXPECT_EQ(seen[0].connect_timeout, std::chrono::seconds(2));
    EXPECT_EQ(seen[0].read_timeout, std::chrono::seconds(8));
  }
}

}  // namespace
