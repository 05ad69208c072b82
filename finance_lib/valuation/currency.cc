/*
 * Splits a holding's gain into price and currency parts, valuing the price's move at today's rate
 * so nothing is left over.
 */
#include "finance_lib/valuation/currency.h"

namespace valuation {

GainSplit split_gain(double units, double cost_price, double price_now, double rate_at_cost,
                     double rate_now) {
  GainSplit out;
  out.price = units * (price_now - cost_price) * rate_now;
  // Ten units bought at 100, now 110, with the rate going from 0.80 to 0.75: price 75, currency
  // −50, gain 25.
  out.currency = units * cost_price * (rate_now - rate_at_cost);
  out.gain = out.price + out.currency;
  return out;
}

}  // namespace valuation
