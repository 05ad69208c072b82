/*
 * Values one holding at a time through compute_holding, against quotes filled in by hand and a
 * fixed date, and checks the computed figures and their JSON. HoldingTest works without currency
 * conversion and covers the source of the value, the rates, the forecast and bad dates;
 * ConversionTest adds listings in several currencies and the rates between them. The chosen value
 * feeds the gain and the forecast, while a usable price decides whether the trailing return is
 * read. A fixture is built anew for each test, so quotes added in one do not reach another.
 */
#include "finance_lib/valuation/holding.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finance_lib/common/dates.h"
#include "finance_lib/quotes/quotes.h"

namespace {

using namespace std::chrono;
using quotes::ListedPrice;
using quotes::TrailingReturn;
using valuation::ComputedHolding;
using valuation::compute_holding;

// A fixed date keeps the day counts below independent of the clock.
constexpr sys_days TODAY{2025y / January / 31d};

// Lets a case give its buy date as a number of days before TODAY.
std::string day_text(sys_days d) { return common::format_date(d); }

// `symbol` priced at `price` now, in `currency`. With a `rate`, a trailing return at that rate
// a year over two years; without, none (a history too short for one).
void price(quotes::Quotes& q, const std::string& symbol, double price, std::optional<double> rate,
           std::optional<std::string> currency = "USD") {
  q.prices[symbol] = ListedPrice{price, std::move(currency), {}};
  // Both maps are written on every call, so a call without a rate also clears a return set earlier
  // for the symbol.
  q.returns[symbol] = rate ? std::optional(TrailingReturn{*rate, 2.0}) : std::nullopt;
}

// The id 7 is what the bad-date test looks for in the error text. Buy date, manual value and
// manual rate are left to the tests that need them.
records::Holding row(std::optional<std::string> symbol, double avg_price, double units) {
  records::Holding h;
  h.id = 7;
  h.symbol = std::move(symbol);
  h.name = "Fund";
  h.avg_price = avg_price;
  h.units = units;
  return h;
}

class HoldingTest : public ::testing::Test {
 protected:
  HoldingTest() {
    // The symbols differ in what is usable: AAA has a price and a return, NORET only a price, and
    // ZERO a return beside a price that does not count.
    price(quotes, "AAA", 10.0, 0.07);
    price(quotes, "NORET", 10.0, std::nullopt);
    price(quotes, "ZERO", 0.0, 0.07);
    // A failed price lookup beside a return that must not be read.
    quotes.prices["NOPE"] = std::nullopt;
    // The 0.09 would surface as the market rate if the return were read without a price.
    quotes.returns["NOPE"] = TrailingReturn{0.09, 3.0};
  }
  // No conversion is passed, so prices count as they stand.
  ComputedHolding value(const records::Holding& h) { return compute_holding(h, quotes, TODAY); }

  quotes::Quotes quotes;
};

// A manual value comes first, then a price above 0 times the units, then the cost. Presence
// decides for the manual value, so a manual 0 is used, while a price of 0 is passed over.
TEST_F(HoldingTest, ValueSourcePrecedence) {
  struct Row {
    const char* name;
    std::optional<std::string> symbol;
    double units;
    std::optional<double> manual;
    // Reported whatever the source of the value: 10.0 beside a manual value, 0.0 beside the cost
    // basis.
    std::optional<double> want_price;
    double want_value;
    const char* want_source;
    // A fraction of the cost: (50 - 100) / 100 = -0.5. Null when the cost is 0, as there is
    // nothing to divide by.
    std::optional<double> want_gain_pct;
  };
  // Cost is 20 a unit throughout.
  const Row cases[] = {
      {"manual 0 beats a live price", "AAA", 5, 0.0, 10.0, 0.0, "manual", -1.0},
      {"manual value without symbol", std::nullopt, 5, 150.0, std::nullopt, 150.0, "manual", 0.5},
      {"live price times units", "AAA", 5, std::nullopt, 10.0, 50.0, "live_price", -0.5},
      {"no symbol: cost basis", std::nullopt, 5, std::nullopt, std::nullopt, 100.0, "cost_basis",
       0.0},
      {"empty symbol: cost basis", "", 5, std::nullopt, std::nullopt, 100.0, "cost_basis", 0.0},
      {"failed lookup: cost basis", "NOPE", 5, std::nullopt, std::nullopt, 100.0, "cost_basis",
       0.0},
      {"price 0 counts as none", "ZERO", 5, std::nullopt, 0.0, 100.0, "cost_basis", 0.0},
      {"units 0: value 0 from the price", "AAA", 0, std::nullopt, 10.0, 0.0, "live_price",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records::Holding h = row(c.symbol, 20.0, c.units);
    h.current_value = c.manual;
    ComputedHolding out = value(h);
    EXPECT_EQ(out.current_price, c.want_price);
    EXPECT_EQ(out.current_value, c.want_value);
    EXPECT_EQ(out.value_source, c.want_source);
    EXPECT_EQ(out.cost_basis, 20.0 * c.units);
    EXPECT_EQ(out.gain, c.want_value - 20.0 * c.units);
    EXPECT_EQ(out.gain_pct, c.want_gain_pct);
  }
}

TEST_F(HoldingTest, NoPriceReadWithoutSymbol) {
  // Figures filed under the empty symbol are never a holding's.
  price(quotes, "", 10.0, 0.07);
  // If the figures filed above were read, the source would be live_price and the rate 0.07.
  for (const std::optional<std::string>& symbol :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(symbol.value_or("null"));
    ComputedHolding out = value(row(symbol, 20.0, 5));
    EXPECT_EQ(out.current_price, std::nullopt);
    EXPECT_EQ(out.value_source, "cost_basis");
    EXPECT_EQ(out.market_rate, std::nullopt);
  }
}

// The trailing return comes first but needs a price above 0, then the manual rate, then null. A
// manual rate of 0 is a rate, not a gap.
TEST_F(HoldingTest, MarketRatePrecedence) {
  struct Row {
    const char* name;
    std::optional<std::string> symbol;
    std::optional<double> manual_rate;
    std::optional<double> want_rate;
    // The span of the trailing return, hence null whenever the rate is the manual one.
    std::optional<double> want_years;
    // Also guards the last check in the loop: it is false in the rows without a symbol, so
    // *c.symbol is not evaluated there.
    bool return_read;  // the symbol's trailing return is read (and looked up, by the market)
  };
  const Row cases[] = {
      {"trailing return wins over the manual rate", "AAA", 0.03, 0.07, 2.0, true},
      {"trailing return without manual rate", "AAA", std::nullopt, 0.07, 2.0, true},
      {"no trailing return: manual rate", "NORET", 0.03, 0.03, std::nullopt, true},
      {"no price: return not read, manual rate", "NOPE", 0.03, 0.03, std::nullopt, false},
      {"price 0: return not read", "ZERO", 0.03, 0.03, std::nullopt, false},
      {"no symbol: manual rate", std::nullopt, 0.03, 0.03, std::nullopt, false},
      {"manual rate 0 counts", std::nullopt, 0.0, 0.0, std::nullopt, false},
      {"nothing: null", "NORET", std::nullopt, std::nullopt, std::nullopt, true},
      {"no symbol, no manual rate: null", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records::Holding h = row(c.symbol, 20.0, 5);
    h.manual_growth_rate = c.manual_rate;
    ComputedHolding out = value(h);
    // Both sides must agree on presence before either optional is dereferenced.
    ASSERT_EQ(out.market_rate.has_value(), c.want_rate.has_value());
    if (c.want_rate) {
      EXPECT_NEAR(*out.market_rate, *c.want_rate, 1e-9);
    }
    EXPECT_EQ(out.market_rate_years, c.want_years);
    EXPECT_EQ(out.manual_growth_rate, c.manual_rate);  // echoed, used or not
    // A trailing return read shows as its span.
    EXPECT_EQ(out.market_rate_years.has_value(),
              c.return_read && quotes::trailing_return(quotes, *c.symbol).has_value());
  }
}

// A manual value replaces the value but not the price, so the price of 10 still lets the trailing
// return be read.
TEST_F(HoldingTest, ManualZeroWithLivePriceStillDrivesTheMarketRate) {
  records::Holding h = row("AAA", 20.0, 5);
  h.current_value = 0.0;
  ComputedHolding out = value(h);
  EXPECT_EQ(out.value_source, "manual");
  EXPECT_EQ(out.current_price, 10.0);
  ASSERT_TRUE(out.market_rate);
  EXPECT_NEAR(*out.market_rate, 0.07, 1e-9);
  // 0 compounded is 0 at every horizon.
  EXPECT_EQ(out.forecast, (valuation::ForecastMap{{1, 0.0}, {5, 0.0}, {10, 0.0}, {20, 0.0}}));
}

// The yearly growth from cost to value over a year of 365 days: (2400 / 1800)^(365 / 548) - 1 =
// 0.2112. Without a span of days between two dates there is no rate.
TEST_F(HoldingTest, PersonalRate) {
  struct Row {
    const char* name;
    std::optional<std::string> buy_date;
    double cost;
    double value;
    std::optional<double> want;
    // Tight enough to tell year lengths apart: a year of 365.25 days would give about 0.2114 in
    // the first row and fail.
    double tolerance;
  };
  // 2024-2-1 lies 365 days before TODAY, because the span includes 29 February, so 1000 to 1100 is
  // 0.1 a year.
  const Row cases[] = {
      {"548 days, 1800 to 2400", day_text(TODAY - days{548}), 1800, 2400, 0.2112, 5e-5},
      {"a year, value equal to cost", day_text(TODAY - days{365}), 1000, 1000, 0.0, 1e-6},
      {"one-digit month and day", "2024-2-1", 1000, 1100, 0.1, 1e-6},
      {"bought today: one date, no rate", day_text(TODAY), 1000, 1100, std::nullopt, 0},
      {"undated", std::nullopt, 1000, 1100, std::nullopt, 0},
      {"empty date counts as undated", "", 1000, 1100, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With one unit the average price is the whole cost, and the manual value sets the other end,
    // so no quote is involved.
    records::Holding h = row(std::nullopt, c.cost, 1);
    h.buy_date = c.buy_date;
    h.current_value = c.value;
    ComputedHolding out = value(h);
    ASSERT_EQ(out.personal_rate.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_NEAR(*out.personal_rate, *c.want, c.tolerance);
    }
    EXPECT_EQ(out.buy_date, c.buy_date);  // shown as stored, not reformatted
  }
}

TEST_F(HoldingTest, ForecastAtTheMarketRate) {
  records::Holding h = row(std::nullopt, 1000, 1);
  // A rate of 0 still gives a forecast, flat at the cost basis of 1000.
  h.manual_growth_rate = 0.0;
  EXPECT_EQ(value(h).forecast,
            (valuation::ForecastMap{{1, 1000.0}, {5, 1000.0}, {10, 1000.0}, {20, 1000.0}}));

  // A horizon whose value overflows is left out; the others stay.
  h.manual_growth_rate = 1e16;
  auto overflow = value(h).forecast;
  // 1000 * (1e16)^10 is about 1e163 and fits in a double, while the 20th power leads to about
  // 1e323, above the limit of about 1.8e308.
  EXPECT_EQ(overflow.size(), 3u);
  EXPECT_FALSE(overflow.count(20));

  // No rate at all gives an empty forecast, unlike the flat one at rate 0.
  h.manual_growth_rate = std::nullopt;
  EXPECT_TRUE(value(h).forecast.empty());
}

// A date that is present but unreadable stops the computation and does not count as undated. The
// samples are a day that does not exist, another layout and a trailing blank.
TEST_F(HoldingTest, BadBuyDateFailsNamingHoldingAndText) {
  for (const char* bad : {"2023-02-29", "05/03/2024", "2024-03-05 "}) {
    SCOPED_TRACE(bad);
    records::Holding h = row(std::nullopt, 10, 1);
    h.buy_date = bad;
    try {
      value(h);
      // Reached only when no error is thrown; the failure is recorded and the loop goes on to the
      // next text.
      ADD_FAILURE() << "no error";
    } catch (const valuation::ValuationError& e) {
      std::string what = e.what();
      // The message must carry the id to find the record by, and the text in quotes, which make a
      // trailing blank visible.
      EXPECT_NE(what.find("holding 7"), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("\"") + bad + "\""), std::string::npos) << what;
    }
  }
}

TEST_F(HoldingTest, JsonHasTheSeventeenMembersInOrder) {
  records::Holding h = row("AAA", 20.0, 5);
  h.buy_date = "2024-1-31";
  h.manual_growth_rate = 0.03;
  // ordered_json keeps members in insertion order, so the keys collected below show the order in
  // which to_json wrote them.
  nlohmann::ordered_json j = to_json(value(h));
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "id", "symbol", "name", "avg_price", "units", "buy_date", "current_price",
                "current_value", "value_source", "cost_basis", "gain", "gain_pct", "personal_rate",
                "market_rate", "market_rate_years", "manual_growth_rate", "forecast"}));
  EXPECT_EQ(j["buy_date"], "2024-1-31");
  EXPECT_EQ(j["value_source"], "live_price");
  EXPECT_EQ(j["current_value"], 50.0);
  EXPECT_EQ(j["market_rate_years"], 2.0);
  std::vector<std::string> horizons;
  for (const auto& item : j["forecast"].items()) horizons.push_back(item.key());
  // The order is numeric; sorted as text, "10" and "20" would come before "5".
  EXPECT_EQ(horizons, (std::vector<std::string>{"1", "5", "10", "20"}));

  // With every optional field missing and a cost of 0, the members stay and hold null, and the
  // forecast is an empty object.
  records::Holding bare = row(std::nullopt, 0.0, 0.0);
  bare.name = std::nullopt;
  // Parsing into plain json drops the insertion order, so this compares names and values only.
  EXPECT_EQ(nlohmann::json::parse(to_json(value(bare)).dump()), R"({
    "id": 7, "symbol": null, "name": null, "avg_price": 0.0, "units": 0.0, "buy_date": null,
    "current_price": null, "current_value": 0.0, "value_source": "cost_basis",
    "cost_basis": 0.0, "gain": 0.0, "gain_pct": null, "personal_rate": null,
    "market_rate": null, "market_rate_years": null, "manual_growth_rate": null, "forecast": {}
  })"_json);
}

}  // namespace

// Listings in several currencies and the pairs between them. Each holding is 10 units bought
// at 150 a unit (cost 1500, in the display currency as the user typed it).
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest() {
    price(quotes, "USDCO", 200.0, 0.07, "USD");
    // A pence listing as the market hands it on: 7000 GBp read as 70 pounds.
    price(quotes, "PENCE.L", 70.0, std::nullopt, "GBP");
    price(quotes, "EURCO", 250.0, 0.07, "EUR");
    price(quotes, "GBPCO", 50.0, std::nullopt, "GBP");
    price(quotes, "NOCODE", 30.0, std::nullopt, std::nullopt);
    // A rate multiplies an amount in the first currency to give the second: 200 USD * 0.8 = 160
    // GBP. Each direction is an entry of its own.
    quotes.rates[{"USD", "GBP"}] = 0.8;
    quotes.rates[{"GBP", "USD"}] = 1.25;
    quotes.rates[{"EUR", "GBP"}] = std::nullopt;  // the pair has no price
  }

  quotes::Quotes quotes;
};

// Only the price is converted, never the cost. With conversion on and no rate for the pair, the
// price is dropped and the value falls back to 1500, so 250 euros are not counted as 250 pounds.
TEST_F(ConversionTest, LivePricesInTheDisplayCurrency) {
  struct Row {
    const char* name;
    const char* symbol;
    bool enabled;
    const char* display;
    std::optional<double> want_price;
    double want_value;
    const char* want_source;
    std::optional<double> want_rate;  // the rate used; null when nothing was converted
  };
  const Row cases[] = {
      {"USD into GBP", "USDCO", true, "GBP", 160.0, 1600.0, "live_price", 0.8},
      {"pence are pounds", "PENCE.L", true, "GBP", 70.0, 700.0, "live_price", std::nullopt},
      {"no EURGBP rate: cost", "EURCO", true, "GBP", std::nullopt, 1500.0, "cost_basis",
       std::nullopt},
      {"GBP unchanged", "GBPCO", true, "GBP", 50.0, 500.0, "live_price", std::nullopt},
      {"no code: the display's", "NOCODE", true, "GBP", 30.0, 300.0, "live_price", std::nullopt},
      {"USD display: GBP converted", "GBPCO", true, "USD", 62.5, 625.0, "live_price", 1.25},
      {"USD display: pence converted", "PENCE.L", true, "USD", 87.5, 875.0, "live_price", 1.25},
      {"USD display: USD unchanged", "USDCO", true, "USD", 200.0, 2000.0, "live_price",
       std::nullopt},
      {"off: USD counted as is", "USDCO", false, "GBP", 200.0, 2000.0, "live_price", std::nullopt},
      {"off: pence still pounds", "PENCE.L", false, "GBP", 70.0, 700.0, "live_price", std::nullopt},
      {"off: EUR counted as is", "EURCO", false, "GBP", 250.0, 2500.0, "live_price", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const valuation::Conversion conversion{c.enabled, c.display};
    ComputedHolding out = compute_holding(row(c.symbol, 150.0, 10), quotes, TODAY, conversion);
    ASSERT_EQ(out.current_price.has_value(), c.want_price.has_value());
    if (c.want_price) {
      EXPECT_NEAR(*out.current_price, *c.want_price, 1e-9);
    }
    EXPECT_NEAR(out.current_value, c.want_value, 1e-9);
    EXPECT_EQ(out.value_source, c.want_source);
    EXPECT_EQ(out.cost_basis, 1500.0);
    EXPECT_NEAR(out.gain, c.want_value - 1500.0, 1e-9);
    // The listing is present exactly when conversion is on, even where no rate was needed or
    // found; its fx_rate is then null.
    ASSERT_EQ(out.listing.has_value(), c.enabled);
    if (c.enabled) {
      EXPECT_EQ(out.listing->fx_rate, c.want_rate);
    }
  }
}

TEST_F(ConversionTest, ReturnsAreRatiosAndStayUnconverted) {
  const valuation::Conversion on{true, "GBP"};
  ComputedHolding usd = compute_holding(row("USDCO", 150.0, 10), quotes, TODAY, on);
  ASSERT_TRUE(usd.market_rate);
  EXPECT_NEAR(*usd.market_rate, 0.07, 1e-9);
  // The forecast starts from the converted value of 1600, not from 2000 dollars.
  EXPECT_NEAR(usd.forecast.at(1), 1600.0 * 1.07, 1e-6);

  // Without a rate the holding is as if unpriced: no trailing return, the manual rate instead.
  records::Holding eur = row("EURCO", 150.0, 10);
  eur.manual_growth_rate = 0.03;
  EXPECT_EQ(compute_holding(eur, quotes, TODAY, on).market_rate, 0.03);
}

TEST_F(ConversionTest, ManualValueStaysAndShowsTheConvertedPrice) {
  records::Holding h = row("USDCO", 150.0, 10);
  // A manual value is taken to be in the display currency already; converting it too would give
  // 1234 * 0.8 = 987.2.
  h.current_value = 1234.0;
  ComputedHolding out = compute_holding(h, quotes, TODAY, valuation::Conversion{true, "GBP"});
  EXPECT_EQ(out.value_source, "manual");
  EXPECT_EQ(out.current_value, 1234.0);
  ASSERT_TRUE(out.current_price);
  EXPECT_NEAR(*out.current_price, 160.0, 1e-9);
}

TEST_F(ConversionTest, JsonAddsTheListingAfterTheKnownMembersOnlyWhenOn) {
  const records::Holding h = row("USDCO", 150.0, 10);
  auto off = valuation::to_json(compute_holding(h, quotes, TODAY));
  EXPECT_EQ(off.size(), 17u);
  EXPECT_FALSE(off.contains("listing_currency"));

  auto on =
      valuation::to_json(compute_holding(h, quotes, TODAY, valuation::Conversion{true, "GBP"}));
  // The size must hold before the iterator moves, as advancing by 17 lands on the first of the
  // three added members.
  ASSERT_EQ(on.size(), 20u);
  auto it = on.begin();
  std::advance(it, 17);
  EXPECT_EQ(it.key(), "listing_currency");
  EXPECT_EQ(*it, "USD");
  // EXPECT_EQ evaluates each argument once, so this moves on by exactly one member and the next
  // line reads that member's value.
  EXPECT_EQ((++it).key(), "listing_price");
  EXPECT_EQ(*it, 200.0);
  EXPECT_EQ((++it).key(), "fx_rate");
  EXPECT_EQ(*it, 0.8);
  EXPECT_EQ(on["current_price"], 160.0);

  auto eur = valuation::to_json(
      compute_holding(row("EURCO", 150.0, 10), quotes, TODAY, valuation::Conversion{true, "GBP"}));
  // The listed price is kept when the converted one is null, which tells a missing rate from a
  // missing price.
  EXPECT_EQ(eur["current_price"], nullptr);
  EXPECT_EQ(eur["listing_price"], 250.0);
  EXPECT_EQ(eur["fx_rate"], nullptr);
}
