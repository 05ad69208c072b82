// A holding's gain in the display currency, told apart into what the price did and what the
// exchange rate did.
#pragma once

namespace valuation {

// gain = price + currency, each in the display currency.
struct GainSplit {
  double gain = 0.0;
  double price = 0.0;     // the price's move, at today's rate
  double currency = 0.0;  // the rate's move on what was paid
};

// `units` bought at `cost_price` when one unit of the listing's currency bought `rate_at_cost`
// of the display currency, now priced `price_now` at `rate_now`. The two parts add up to the
// gain exactly: units × (price_now − cost_price) × rate_now for the price, and
// units × cost_price × (rate_now − rate_at_cost) for the currency.
GainSplit split_gain(double units, double cost_price, double price_now, double rate_at_cost,
                     double rate_now);

}  // namespace valuation
