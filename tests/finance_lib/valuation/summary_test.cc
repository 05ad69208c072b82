/*
 * Checks valuation::summary, which values a list of accounts at a fixed today and adds them up
 * into totals, a pooled rate of return, a value-weighted market rate and a liquid/illiquid split.
 * Tests book rows through the fixture, call run() and compare the figures; a row added after one
 * run is seen by the next, since both read the fixture's members. The last table calls
 * liquidity_breakdown directly on accounts built by hand.
 */
#include "finance_lib/valuation/summary.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "tests/finance_lib/valuation/valuation_fixture.h"

namespace {

using namespace valuation_test;
using valuation::ComputedAccount;
using valuation::Summary;

class SummaryTest : public BookFixture {
 protected:
  Summary run() { return valuation::summary(accounts, records, quotes, TODAY); }
};

TEST_F(SummaryTest, EmptyStore) {
  // An ordered_json keeps its members in the order written, so keys() can check that order. The
  // comparison with the parsed text further down goes through plain json, which disregards it.
  nlohmann::ordered_json j = to_json(run());
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"accounts", "total_value", "total_assets", "total_debt",
                                      "blended_xirr", "blended_market_rate", "xirr_coverage",
                                      "xirr_track_years", "liquidity", "prices_as_of"}));
  EXPECT_EQ(nlohmann::json::parse(j.dump()), R"({
    "accounts": [], "total_value": 0.0, "total_assets": 0.0, "total_debt": 0.0,
    "blended_xirr": null, "blended_market_rate": null, "xirr_coverage": null,
    "xirr_track_years": null, "liquidity": {"liquid": 0.0, "illiquid": 0.0},
    "prices_as_of": null})"_json);
  EXPECT_EQ(keys(j["liquidity"]), (std::vector<std::string>{"liquid", "illiquid"}));
}

TEST_F(SummaryTest, PricesAreAsOfTheLatestPriceHad) {
  quotes.prices["A"] = quotes::ListedPrice{1.0, "GBP", 1710180000};
  quotes.prices["B"] = quotes::ListedPrice{1.0, "GBP", 1710187200};
  // 1710187200 is 20:00 UTC on 11 March 2024, two hours after A's price. No account holds either
  // symbol: the time comes from the prices had, not from holdings.
  EXPECT_EQ(to_json(run())["prices_as_of"], "2024-03-11T20:00:00Z");
}

TEST_F(SummaryTest, BlendedRateOverPooledFlows) {
  auto bank = account("Savings", "bank");
  // No valuation is booked, so the 1000 paid in is also the account's value today. Pooled with the
  // holding, 2000 goes in a year ago and 2200 stands now, which is 10%, between the accounts' own
  // 0% and 20%.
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
  // Coverage is the value behind the pooled rate over total assets: the house raises only the
  // divisor, so 1.0 falls to about 0.0073.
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
  // The bank has only today's valuation and so no rate; the card is the one account that could
  // have put something in the blend. With nothing to pool, the track record is null, not 0.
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
  // (0.05 · 6000 + 0.10 · 4000) / 10000 = 0.07. Weighting by cost, 1 each, would give 0.075, and
  // counting the bank's 5000 in the divisor about 0.047.
  EXPECT_NEAR(*s.blended_market_rate, 0.07, 1e-12);
}

TEST_F(SummaryTest, AccountsInTheOrderGiven) {
  // Neither sorting by name nor grouping by category gives this order, so a sort would show.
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
    // Compares the JSON text, so a difference in a member's value or place fails without expected
    // figures being spelled out here. value() runs compute_account on the same rows, quotes and
    // day.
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
  // Booked after an account that can be valued, whose figures must not come back as a partial
  // summary. 30 February does not exist, so this flow's date cannot be read.
  auto broken = account("Broken", "other");
  cashflow(broken, "2024-02-30", -100);
  try {
    run();
    ADD_FAILURE() << "no error";
  } catch (const valuation::ValuationError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Broken\""), std::string::npos) << e.what();
  }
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
  // The first four rows set the flag against the expected side, such as false for a bank and true
  // for a pension, to show that the category wins there; "other" and unknown categories follow the
  // flag.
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
