/*
 * Checks that split_gain divides a gain into a price part and a currency part that add up to value
 * now less cost. The price change is counted at today's rate, the rate change on the original
 * cost.
 */
#include "finance_lib/valuation/currency.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitGain, PriceAndCurrencyAddUpToTheGainInTheDisplayCurrency) {
  struct Row {
    const char* name;
    double units, cost_price, price_now, rate_at_cost, rate_now;
    double want_price, want_currency;
  };
  // Second row: 10 * (120 - 100) * 0.75 = 150 from the price, and 10 * 100 * (0.75 - 0.8) = -50
  // from the currency.
  const Row cases[] = {
      {"in the display currency: all price", 10, 100, 120, 1.0, 1.0, 200, 0},
      {"a US share up while the dollar fell", 10, 100, 120, 0.8, 0.75, 150, -50},
      {"a euro share flat, bought when the euro was dearer", 4, 50, 50, 0.9, 0.85, 0, -10},
      {"a loss on both", 2, 200, 150, 0.8, 0.7, -70, -40},
      {"nothing paid", 5, 0, 10, 0.8, 0.9, 45, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto split =
        valuation::split_gain(row.units, row.cost_price, row.price_now, row.rate_at_cost,
                              row.rate_now);
    EXPECT_NEAR(split.price, row.want_price, 1e-9);
    EXPECT_NEAR(split.currency, row.want_currency, 1e-9);
    const double value = row.units * row.price_now * row.rate_now;
    const double cost = row.units * row.cost_price * row.rate_at_cost;
    EXPECT_NEAR(split.gain, value - cost, 1e-9);
    EXPECT_NEAR(split.gain, split.price + split.currency, 1e-9);
  }
}

}  // namespace
