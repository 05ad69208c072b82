// Month-by-month payoff projection of a debt under a fixed end-of-month payment, for the debt
// card and payoff chart: a balance per year, the interest paid, and when (or whether) the debt
// is cleared. Pure: every call starts from its arguments.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace valuation {

// One point of the payoff chart. `year` is whole (0 for the start, 1 to the window for each
// anniversary) or, for the payoff point, the payoff month / 12 to one decimal.
struct AmortizationPoint {
  double year = 0.0;
  double balance = 0.0;  // rounded to 2 decimals; 0 at the payoff point
};

struct Amortization {
  std::vector<AmortizationPoint> points;      // increasing `year`
  std::optional<double> total_interest_paid;  // 2 decimals; null when stalled
  std::optional<double> payoff_years;         // 1 decimal; null when not paid off in the window
  bool stalled = false;         // a positive payment no greater than the first month's interest
  bool exceeds_window = false;  // not paid off within the window, and not stalled
  int window_years = 0;
};

// Projects `balance` over max_years × 12 months at annual_rate / 12 a month (nominal, not
// compounded) less monthly_payment at each month's end. Null rate or payment counts as 0.
// Null when balance is null, 0 or negative, when rate and payment are both null or 0, or when
// an argument is infinite or NaN. A balance or total that leaves double range is left out
// (its point dropped, the total null) rather than reported as infinity.
std::optional<Amortization> debt_amortization(std::optional<double> balance,
                                              std::optional<double> annual_rate,
                                              std::optional<double> monthly_payment,
                                              int max_years = 40);

// {"points": [{"year": 0, "balance": ...}, ...], "total_interest_paid", "payoff_years",
// "stalled", "exceeds_window", "window_years"}; whole years are written as integers.
nlohmann::ordered_json to_json(const Amortization& plan);

}  // namespace valuation
