// The numeric core of valuation: the money-weighted annual rate of return over dated cash
// flows, compound growth guarded against non-finite results, and projection over the standard
// horizons. Everything here is pure: no store, clock or network, no state between calls.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace valuation {

// One dated amount. Money paid in is negative; money taken out, or the value held at the end,
// is positive. Callers end every series with (today, current value).
struct CashFlow {
  std::chrono::sys_days date;
  double amount = 0.0;
};

// The projection horizons in whole years, in the order they are shown.
inline constexpr std::array<int, 4> FORECAST_YEARS{1, 5, 10, 20};

// Horizon in whole years to projected value; a horizon whose value is not finite is absent.
using ForecastMap = std::map<int, double>;

// The annual rate r at which the flows' present value is zero, discounting each flow by
// (1 + r)^(days since the earliest flow / 365.0), found by bisection in [-0.9999, 10.0] to an
// absolute present value under 1e-06. Flows may come in any order (same-day flows keep theirs).
// Null for fewer than two flows, a single date, no sign change across the bracket (a true rate
// outside it included) or a non-finite amount. Never infinity or NaN, over spans of any length.
std::optional<double> xirr(const std::vector<CashFlow>& cashflows);

// total_value compounded at `rate` to each horizon. Empty when rate is null (0 is a rate);
// horizons whose value is not finite are left out.
ForecastMap forecast(double total_value, std::optional<double> rate,
                     std::span<const int> years = FORECAST_YEARS);

// {"1": v, "5": v, ...}: the horizons as decimal text, in increasing order.
nlohmann::ordered_json to_json(const ForecastMap& map);

}  // namespace valuation
