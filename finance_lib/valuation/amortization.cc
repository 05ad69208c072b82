/*
 * Steps a debt forward month by month, adding interest on the running balance and then taking off
 * the payment, until the balance reaches zero or the window ends. Inputs with nothing to project
 * are turned away first; the loop then fills the yearly points, and the flags and total interest
 * are settled around it. Rounding touches only the reported figures, so the running balance keeps
 * its full precision from one month to the next.
 */
#include "finance_lib/valuation/amortization.h"

#include <cmath>
#include <cstdint>

#include "finance_lib/common/json_util.h"
#include "finance_lib/common/rounding.h"

namespace valuation {

namespace {

bool is_missing_or_zero(std::optional<double> value) { return !value || *value == 0.0; }

}  // namespace

std::optional<Amortization> debt_amortization(std::optional<double> balance,
                                              std::optional<double> annual_rate,
                                              std::optional<double> monthly_payment,
                                              int max_years) {
  if (!balance || *balance == 0.0 || *balance < 0.0) return std::nullopt;
  // One of the two is enough: a rate alone grows the debt, a payment alone pays it down free of
  // interest.
  if (is_missing_or_zero(annual_rate) && is_missing_or_zero(monthly_payment)) return std::nullopt;
  // A non-finite figure cannot be projected, and must not reach the dashboard as one.
  if (!std::isfinite(*balance) || !std::isfinite(annual_rate.value_or(0.0)) ||
      !std::isfinite(monthly_payment.value_or(0.0))) {
    return std::nullopt;
  }

  const double monthly_rate = annual_rate.value_or(0.0) / 12;
  const double payment = monthly_payment.value_or(0.0);

  Amortization plan;
  plan.window_years = max_years;
  // At 10,000 and 12 % a year the first month's interest is 100, so a payment of 100 stalls and
  // 101 does not.
  plan.stalled = payment > 0.0 && payment <= *balance * monthly_rate;
  plan.points.push_back({0.0, common::round_half_even(*balance, 2)});

  double b = *balance;
  double interest_total = 0.0;
  std::optional<std::int64_t> payoff_month;
  const std::int64_t months = static_cast<std::int64_t>(max_years) * 12;
  for (std::int64_t m = 1; m <= months; ++m) {
    const double interest = b * monthly_rate;
    interest_total += interest;
    b = b + interest - payment;
    // The last month's overpayment is dropped; its full interest stays in the total.
    if (b <= 0.0) b = 0.0;
    if (m % 12 == 0) {
      const double shown = common::round_half_even(b, 2);
      if (std::isfinite(shown)) plan.points.push_back({static_cast<double>(m / 12), shown});
    }
    // The exact comparison works because a balance at or below zero was just set to 0.0.
    if (b == 0.0) {
      payoff_month = m;
      break;
    }
  }

  if (payoff_month) {
    // Month 18 gives 1.5. A part year never rounds to a whole one (11 / 12 gives 0.9), so the
    // payoff point cannot share an anniversary's year.
    const double years = common::round_half_even(static_cast<double>(*payoff_month) / 12, 1);
    // A payoff on an anniversary is already shown by that anniversary's zero balance.
    if (*payoff_month % 12 != 0) plan.points.push_back({years, 0.0});
    plan.payoff_years = years;
  }
  // With no payment the debt does not count as stalled, so it is reported here as outlasting the
  // window.
  plan.exceeds_window = !payoff_month && !plan.stalled;
  if (!plan.stalled && std::isfinite(interest_total)) {
    plan.total_interest_paid = common::round_half_even(interest_total, 2);
  }
  return plan;
}

nlohmann::ordered_json to_json(const Amortization& plan) {
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const AmortizationPoint& point : plan.points) {
    nlohmann::ordered_json year;
    if (point.year == std::floor(point.year)) {
      year = static_cast<std::int64_t>(point.year);
    } else {
      year = point.year;
    }
    points.push_back({{"year", year}, {"balance", point.balance}});
  }
  nlohmann::ordered_json out;
  out["points"] = std::move(points);
  out["total_interest_paid"] = common::nullable(plan.total_interest_paid);
  out["payoff_years"] = common::nullable(plan.payoff_years);
  out["stalled"] = plan.stalled;
  out["exceeds_window"] = plan.exceeds_window;
  out["window_years"] = plan.window_years;
  return out;
}

}  // namespace valuation
