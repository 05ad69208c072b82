/*
 * Checks lookups in a Quotes value, a plain set of maps filled by the caller, along with the JSON
 * form of its figures and the time its prices are as of. No fetching or storing takes place: each
 * case fills the maps by hand and reads them back. A figure that was not found and one that was
 * never asked for must look alike to the reader.
 */
#include "finance_lib/quotes/quotes.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(Quotes, AnAbsentFigureReadsLikeANullOne) {
  quotes::Quotes q;
  const sys_days day{2024y / December / 2d};
  q.prices["AAA"] = quotes::ListedPrice{10.0, "USD", {}};
  // A key may be present with no value. NOPE is that case, while GONE has no key at all, and both
  // must read as nullopt.
  q.prices["NOPE"] = std::nullopt;
  q.returns["AAA"] = quotes::TrailingReturn{0.07, 2.0};
  q.prices_on[{"AAA", day}] = 114.49;
  q.rates[{"USD", "GBP"}] = 0.8;
  q.rates_on[{"USD", "GBP", day}] = 0.79;
  q.hpi_months["2020-06"] = quotes::HpiMonth{100.0, 250000};

  EXPECT_EQ(quotes::price(q, "AAA"), (quotes::ListedPrice{10.0, "USD", {}}));
  EXPECT_EQ(quotes::price(q, "NOPE"), std::nullopt);
  EXPECT_EQ(quotes::price(q, "GONE"), std::nullopt);
  EXPECT_EQ(quotes::trailing_return(q, "AAA"), (quotes::TrailingReturn{0.07, 2.0}));
  EXPECT_EQ(quotes::trailing_return(q, "NOPE"), std::nullopt);
  EXPECT_EQ(quotes::price_on(q, "AAA", day), 114.49);
  // Lookups by day are exact: the day after a known price gives nothing, not the nearest earlier
  // figure.
  EXPECT_EQ(quotes::price_on(q, "AAA", day + days{1}), std::nullopt);
  EXPECT_EQ(quotes::rate(q, "USD", "GBP"), 0.8);
  EXPECT_EQ(quotes::rate(q, "GBP", "USD"), std::nullopt);  // a rate is never inverted
  EXPECT_EQ(quotes::rate_on(q, "USD", "GBP", day), 0.79);
  EXPECT_EQ(quotes::rate_on(q, "USD", "GBP", day + days{1}), std::nullopt);
  EXPECT_EQ(quotes::rate_on(q, "GBP", "GBP", day), 1.0);  // one code: no lookup needed
  EXPECT_EQ(quotes::rate_on(q, "", "", day), std::nullopt);
  EXPECT_EQ(quotes::hpi_month(q, "2020-06"), (quotes::HpiMonth{100.0, 250000}));
  EXPECT_EQ(quotes::hpi_month(q, "2020-07"), std::nullopt);
}

// The member order is part of the output, since the dumped text is compared. Prices given as whole
// numbers come out as 250000.0 because they are held as floating point, while the years of HpiCagr
// stay a whole 10.
TEST(Quotes, JsonMembersInOrder) {
  EXPECT_EQ(quotes::to_json(quotes::TrailingReturn{0.07, 2.0}).dump(),
            R"({"rate":0.07,"years":2.0})");
  EXPECT_EQ(
      quotes::to_json(quotes::HpiLatest{"2024-11", 290000, 120.0, 0.021}).dump(),
      R"({"date":"2024-11","average_price":290000.0,"index":120.0,"annual_change_pct":0.021})");
  EXPECT_EQ(quotes::to_json(quotes::HpiMonth{100.0, 250000}).dump(),
            R"({"index":100.0,"average_price":250000.0})");
  EXPECT_EQ(quotes::to_json(quotes::HpiCagr{0.05, 10}).dump(), R"({"rate":0.05,"years":10})");
}

TEST(Quotes, PricesAreAsOfTheLatestTimeAmongThoseHad) {
  // A price counts if it is present, is not zero and carries a time. In the last row B has the
  // later time, 300, but its price is 0.0, so the answer is A's 100.
  struct Row {
    const char* name;
    std::map<std::string, std::optional<quotes::ListedPrice>> prices;
    std::optional<std::int64_t> as_of;
  } rows[] = {
      {"no prices", {}, std::nullopt},
      {"a price without a time", {{"A", quotes::ListedPrice{1.0, "GBP", {}}}}, std::nullopt},
      {"the latest",
       {{"A", quotes::ListedPrice{1.0, "GBP", 100}},
        {"B", quotes::ListedPrice{1.0, "GBP", 300}},
        {"C", quotes::ListedPrice{1.0, "GBP", {}}},
        {"D", std::nullopt}},
       300},
      {"a zero counts for nothing",
       {{"A", quotes::ListedPrice{1.0, "GBP", 100}}, {"B", quotes::ListedPrice{0.0, "GBP", 300}}},
       100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    quotes::Quotes q;
    q.prices = row.prices;
    EXPECT_EQ(quotes::latest_price_time(q), row.as_of);
  }
}

}  // namespace
