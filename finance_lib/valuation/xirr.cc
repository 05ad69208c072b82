#include "finance_lib/valuation/xirr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "finance_lib/valuation/xirr_internal.h"

namespace valuation {

namespace {

constexpr double LOW_RATE = -0.9999;
constexpr double HIGH_RATE = 10.0;
constexpr double TOLERANCE = 1e-06;  // absolute, in currency units
constexpr int MAX_ROUNDS = 200;

struct Term {
  double years;  // calendar days since the earliest flow / 365.0
  double amount;
};

// A present value: `value` for the tolerance test, `sign` (-1, 0, 1) for the side tests.
// The two differ only when the value itself leaves double range.
struct PresentValue {
  double value;
  int sign;
};

int sign_of(double value) { return (value > 0.0) - (value < 0.0); }

// The present value with every term carried as a logarithm, shifted so the largest term is 1.
// Used when a plain term leaves double range: over spans of many decades 0.0001^y underflows
// (amount / 0 is infinite, and infinities of both signs sum to NaN) and 11^y overflows (a term
// becomes 0 although its amount is not). The sign stays exact up to rounding of each term.
PresentValue scaled_present_value(const std::vector<Term>& terms, double rate) {
  const double log_base = std::log(1.0 + rate);
  double top = -std::numeric_limits<double>::infinity();
  for (const Term& term : terms) {
    if (term.amount == 0.0) continue;
    top = std::max(top, std::log(std::fabs(term.amount)) - term.years * log_base);
  }
  if (top == -std::numeric_limits<double>::infinity()) return {0.0, 0};
  double sum = 0.0;
  for (const Term& term : terms) {
    if (term.amount == 0.0) continue;
    const double log_magnitude = std::log(std::fabs(term.amount)) - term.years * log_base;
    sum += std::copysign(std::exp(log_magnitude - top), term.amount);
  }
  if (sum == 0.0) return {0.0, 0};
  return {sum * std::exp(top), sign_of(sum)};
}

// Net present value at a trial rate: the sum, in date order, of amount / (1 + rate)^years.
// Inside the bracket each term's factor is exp(-years × log1p(rate)): one logarithm per trial
// rate and one exponential per day instead of one power per flow, equal to rounding. The
// bracket's ends (`exact`) take the power itself, so a root exactly at an end is seen as one.
PresentValue npv(const std::vector<Term>& terms, double rate, bool exact = false) {
  const double log_base = std::log1p(rate);
  double total = 0.0;
  bool in_range = true;
  for (const Term& term : terms) {
    const double quotient = exact ? term.amount / std::pow(1.0 + rate, term.years)
                                  : term.amount * std::exp(-term.years * log_base);
    if (term.amount != 0.0 && (quotient == 0.0 || !std::isfinite(quotient))) in_range = false;
    total += quotient;
  }
  if (in_range && std::isfinite(total)) return {total, sign_of(total)};
  return scaled_present_value(terms, rate);
}

}  // namespace

// Very long spans (beyond about 70 years between first and last flow) still get a rate: wherever
// a term of the plain sum leaves double range, the present value is recomputed in scaled form,
// so the side of zero stays right and no infinity or NaN steers the bisection. Shorter series of
// ordinary amounts never take that path and get exactly the plain sum. A NaN or infinite amount
// gives null.
std::optional<double> xirr(const std::vector<CashFlow>& cashflows) {
  if (cashflows.size() < 2) return std::nullopt;
  for (const CashFlow& flow : cashflows) {
    if (!std::isfinite(flow.amount)) return std::nullopt;
  }
  const auto by_date = [](const CashFlow& a, const CashFlow& b) { return a.date < b.date; };
  std::vector<CashFlow> sorted = cashflows;
  // Series mostly come in date order already.
  if (!std::is_sorted(sorted.begin(), sorted.end(), by_date)) {
    std::stable_sort(sorted.begin(), sorted.end(), by_date);
  }
  const auto first = sorted.front().date;
  if (sorted.back().date == first) return std::nullopt;

  // Flows of one day share their discount factor, so they are solved as one term: a pooled
  // series of years of flows has at most one term per calendar day.
  std::vector<Term> terms;
  terms.reserve(sorted.size());
  auto term_day = first;
  for (const CashFlow& flow : sorted) {
    if (!terms.empty() && flow.date == term_day) {
      terms.back().amount += flow.amount;
      continue;
    }
    term_day = flow.date;
    terms.push_back({static_cast<double>((flow.date - first).count()) / 365.0, flow.amount});
  }

  double low = LOW_RATE;
  double high = HIGH_RATE;
  PresentValue f_low = npv(terms, low, true);
  const PresentValue f_high = npv(terms, high, true);
  if (f_low.sign == 0) return low;
  if (f_high.sign == 0) return high;
  // A value that is not above zero counts as below it.
  if ((f_low.sign > 0) == (f_high.sign > 0)) return std::nullopt;

  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const double mid = (low + high) / 2;
    const PresentValue f_mid = npv(terms, mid);
    if (std::fabs(f_mid.value) < TOLERANCE) return mid;
    if ((f_mid.sign > 0) == (f_low.sign > 0)) {
      low = mid;
      f_low = f_mid;
    } else {
      high = mid;
    }
  }
  return (low + high) / 2;
}

namespace detail {

std::optional<double> _safe_compound(double value, double rate, int years) {
  const double growth = std::pow(1.0 + rate, years);
  const double result = value * growth;
  if (!std::isfinite(growth) || !std::isfinite(result)) return std::nullopt;
  return result;
}

}  // namespace detail

ForecastMap forecast(double total_value, std::optional<double> rate, std::span<const int> years) {
  ForecastMap projected;
  if (!rate) return projected;
  for (const int horizon : years) {
    if (auto value = detail::_safe_compound(total_value, *rate, horizon))
      projected[horizon] = *value;
  }
  return projected;
}

nlohmann::ordered_json to_json(const ForecastMap& map) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [horizon, value] : map) out[std::to_string(horizon)] = value;
  return out;
}

}  // namespace valuation
