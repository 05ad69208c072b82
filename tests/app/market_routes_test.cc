#include "app/market_routes.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/market_stub.h"
#include "tests/support/test_service.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test_support::MarketStub;
using test_support::TestService;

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
  auto body = ordered_json::parse(res->body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"latest", "cagr_10y"}));
  EXPECT_EQ(
      body["latest"].dump(),
      R"({"date":"2024-12","average_price":290000.0,"index":150.0,"annual_change_pct":0.025})");
  ASSERT_TRUE(body["cagr_10y"].is_object());
  EXPECT_EQ(body["cagr_10y"].begin().key(), "rate");
  EXPECT_NEAR(body["cagr_10y"]["rate"].get<double>(), 0.041345, 5e-7);
  EXPECT_EQ(body["cagr_10y"]["years"], 10);
  EXPECT_EQ(stub.targets().size(), 3u);

  stub.clear_requests();
  auto again = c.Get("/api/uk-hpi");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, res->body);
  EXPECT_TRUE(stub.targets().empty());
}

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
