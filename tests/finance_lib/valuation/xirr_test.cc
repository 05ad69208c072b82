#include "finance_lib/valuation/xirr.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/valuation/xirr_internal.h"

namespace valuation {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

const sys_days D0 = common::parse_date("2020-01-01");

struct Flow {
  int day;  // days after D0
  double amount;
};

std::vector<CashFlow> flows_of(const std::vector<Flow>& flows) {
  std::vector<CashFlow> out;
  for (const Flow& flow : flows) out.push_back({D0 + days{flow.day}, flow.amount});
  return out;
}

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();  // "expect null"

TEST(Xirr, Cases) {
  struct Row {
    const char* name;
    std::vector<Flow> flows;
    double expected;  // NONE for null
    double tolerance;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"10% over one year", {{0, -100}, {365, 110}}, 0.1, 1e-07},
      {"10% over two years", {{0, -1000}, {730, 1210}}, 0.1, 1e-07},
      {"one year, reversed", {{365, 110}, {0, -100}}, 0.1, 1e-07},
      {"two years, reversed", {{730, 1210}, {0, -1000}}, 0.1, 1e-07},
      {"several flows, unordered",
       {{730, 2310}, {365, -1000}, {365, 500}, {0, -1000}, {365, -500}},
       0.1,
       1e-07},
      // Amounts of this size cannot meet the absolute tolerance: the bisection runs to the end.
      {"large amounts", {{0, -1e9}, {365, 1.1e9}}, 0.1, 1e-09},
      {"no flows", {}, NONE, 0},
      {"single flow", {{0, -100}}, NONE, 0},
      {"all on one date", {{10, -100}, {10, 110}, {10, 5}}, NONE, 0},
      {"nothing back", {{0, -100}, {365, 0}}, NONE, 0},
      {"only money in", {{0, -100}, {200, -50}, {365, -1}}, NONE, 0},
      {"only money out", {{0, 100}, {365, 50}}, NONE, 0},
      {"every amount zero", {{0, 0}, {365, 0}, {700, 0}}, -0.9999, 0},
      // 1100 / 11 is exactly 100: the upper end is an exact root.
      {"exact root at the upper end", {{0, -100}, {365, 1100}}, 10.0, 0},
      {"rate of 99 is above the bracket", {{0, -1}, {365, 100}}, NONE, 0},
      {"loss beyond 99.99% is below the bracket", {{0, -100}, {365, 0.001}}, NONE, 0},
      {"infinite amount", {{0, -inf}, {365, 110}}, NONE, 0},
      {"NaN amount", {{0, -100}, {365, NONE}}, NONE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<double> rate = xirr(flows_of(row.flows));
    if (std::isnan(row.expected)) {
      EXPECT_FALSE(rate.has_value()) << *rate;
    } else if (!rate) {
      ADD_FAILURE() << "null";
    } else if (row.tolerance == 0) {
      EXPECT_EQ(*rate, row.expected);
    } else {
      EXPECT_NEAR(*rate, row.expected, row.tolerance);
    }
  }
}

TEST(Xirr, OrderOfDistinctDatesDoesNotChangeTheResult) {
  const std::vector<Flow> forward = {{0, -500}, {40, -250}, {200, 80}, {400, -120}, {900, 1000}};
  std::vector<Flow> reversed(forward.rbegin(), forward.rend());
  const auto a = xirr(flows_of(forward));
  const auto b = xirr(flows_of(reversed));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // the same sorted sum, bit for bit
}

// Series spanning many decades: the plain terms of the present value leave double range at
// the lower end of the bracket (and, beyond about 296 years, at the upper end too).
TEST(Xirr, VeryLongSpans) {
  struct Row {
    const char* name;
    std::vector<CashFlow> flows;
    double expected;  // NONE for null
    double tolerance;
  };
  const sys_days start = common::parse_date("1900-01-01");
  const auto grown = [](double amount, double rate, int day) {
    return amount * std::pow(1.0 + rate, day / 365.0);
  };
  const long double typo_days = static_cast<long double>(
      (common::parse_date("2024-01-01") - common::parse_date("0024-01-01")).count());
  const long double widest_days = static_cast<long double>(
      (common::parse_date("9999-12-31") - common::parse_date("0001-01-01")).count());
  const Row rows[] = {
      // 80 years: 0.0001^y is subnormal, so a quotient is infinite.
      {"80 years at 7%",
       {{start, -100}, {start + days{29220}, grown(100, 0.07, 29220)}},
       0.07,
       1e-09},
      // Money in and out both beyond underflow: the plain sum is infinity minus infinity.
      {"late flows of both signs at 5%",
       {{start, -100},
        {start + days{36500}, -100},
        {start + days{36865}, grown(100, 0.05, 36865) + grown(100, 0.05, 365)}},
       0.05,
       1e-09},
      // Only one non-zero flow, 400 years on: its present value is positive at every rate.
      {"single positive flow after a zero", {{start, 0}, {start + days{146000}, 5}}, NONE, 0},
      {"single negative flow after a zero", {{start, 0}, {start + days{146000}, -5}}, NONE, 0},
      // A mistyped year: the rate is small but it is a rate.
      {"year 0024 for 2024",
       {{common::parse_date("0024-01-01"), -100}, {common::parse_date("2024-01-01"), 150}},
       static_cast<double>(std::pow(1.5L, 365.0L / typo_days) - 1.0L),
       1e-09},
      {"the widest dates",
       {{common::parse_date("0001-01-01"), -1}, {common::parse_date("9999-12-31"), 2}},
       static_cast<double>(std::pow(2.0L, 365.0L / widest_days) - 1.0L),
       1e-09},
      {"the widest dates, nothing back",
       {{common::parse_date("0001-01-01"), -1}, {common::parse_date("9999-12-31"), 0}},
       NONE,
       0},
      {"the widest dates, all zero",
       {{common::parse_date("0001-01-01"), 0}, {common::parse_date("9999-12-31"), 0}},
       -0.9999,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<double> rate = xirr(row.flows);
    if (std::isnan(row.expected)) {
      EXPECT_FALSE(rate.has_value()) << *rate;
    } else if (!rate) {
      ADD_FAILURE() << "null";
    } else if (row.tolerance == 0) {
      EXPECT_EQ(*rate, row.expected);
    } else {
      EXPECT_NEAR(*rate, row.expected, row.tolerance);
    }
  }
}

// An independent reference in long double, on u = ln(1 + r), where the present value
// sum(a_i · e^(-y_i·u)) is smooth: a fine scan of u for the sign change, then Newton's method
// kept inside the bracket it found (a bisection step whenever Newton would leave it).
struct Reference {
  long double rate;
  long double slope;     // d(present value) / d(rate) at the root
  long double absolute;  // sum of |term| at the root, the scale of rounding in a double sum
};

std::optional<Reference> reference_root(const std::vector<CashFlow>& flows) {
  const sys_days first =
      std::min_element(flows.begin(), flows.end(), [](const CashFlow& a, const CashFlow& b) {
        return a.date < b.date;
      })->date;
  const auto evaluate = [&](long double u) {
    long double value = 0, slope = 0, absolute = 0;
    for (const CashFlow& flow : flows) {
      const long double y = static_cast<long double>((flow.date - first).count()) / 365.0L;
      const long double term = flow.amount * std::exp(-y * u);
      value += term;
      slope -= y * term;
      absolute += std::fabs(term);
    }
    return std::array<long double, 3>{value, slope, absolute};
  };
  // Rates from -0.9999999 to 100.
  const long double u_min = std::log(1e-7L), u_max = std::log(101.0L);
  constexpr int STEPS = 800;
  std::optional<std::pair<long double, long double>> bracket;
  long double u_prev = u_min, g_prev = evaluate(u_min)[0];
  for (int i = 1; i <= STEPS; ++i) {
    const long double u = u_min + (u_max - u_min) * i / STEPS;
    const long double g = evaluate(u)[0];
    if ((g > 0) != (g_prev > 0)) {
      if (bracket) return std::nullopt;  // more than one root: no single answer to compare with
      bracket = std::pair{u_prev, u};
    }
    u_prev = u;
    g_prev = g;
  }
  if (!bracket) return std::nullopt;
  auto [lo, hi] = *bracket;
  const bool positive_at_lo = evaluate(lo)[0] > 0;
  long double u = (lo + hi) / 2;
  for (int i = 0; i < 400 && hi - lo > 1e-18L * (1 + std::fabs(u)); ++i) {
    const auto [value, slope, absolute] = evaluate(u);
    if (value == 0) break;
    if ((value > 0) == positive_at_lo) {
      lo = u;
    } else {
      hi = u;
    }
    const long double newton = slope != 0 ? u - value / slope : lo - 1;
    u = (newton > lo && newton < hi) ? newton : (lo + hi) / 2;
  }
  const auto at_root = evaluate(u);
  const long double rate = std::expm1(u);
  // d/dr = d/du · du/dr, and du/dr = 1 / (1 + r).
  return Reference{rate, at_root[1] / (1 + rate), at_root[2]};
}

// Random series whose money in all comes before their money out in time. Their amounts in date
// order change sign once, so the present value has exactly one root (Descartes' rule of signs
// holds for sums of exponentials), and the bracket holds it exactly when the ends differ in sign.
TEST(Xirr, AgreesWithAnIndependentReference) {
  std::mt19937_64 rng(20240501);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int spans[] = {30, 365, 1000, 3650, 7300, 18250};

  int inside = 0, outside = 0, skipped = 0;
  for (int series = 0; series < 400; ++series) {
    SCOPED_TRACE("series " + std::to_string(series));
    const int n = pick(2, 40);
    const int span = spans[pick(0, 5)];
    std::vector<int> day(n);
    for (int& d : day) d = pick(0, span);
    day.front() = 0;
    day.back() = span;
    std::sort(day.begin(), day.end());
    const int money_in = pick(1, n - 1);  // the first money_in flows by date are negative

    // The target root: mostly ordinary rates, some near the ends and some outside the bracket.
    double target;
    switch (pick(0, 9)) {
      case 0:
        target = uniform(10.5, 40.0);
        break;
      case 1:
        target = uniform(-0.99999, -0.99991);
        break;
      case 2:
        target = uniform(-0.9998, -0.9);
        break;
      case 3:
        target = uniform(1.0, 9.9);
        break;
      default:
        target = uniform(-0.3, 0.6);
        break;
    }
    std::vector<CashFlow> flows;
    long double in_value = 0, out_value = 0;
    for (int i = 0; i < n; ++i) {
      const double magnitude = std::exp(uniform(0.0, std::log(100000.0)));
      const double amount = i < money_in ? -magnitude : magnitude;
      const long double discount = std::pow(1.0L + target, -day[i] / 365.0L);
      (amount < 0 ? in_value : out_value) += amount * discount;
      flows.push_back({D0 + days{day[i]}, amount});
    }
    // Scale the money out so that the present value vanishes near the target rate.
    const double scale = static_cast<double>(-in_value / out_value);
    for (CashFlow& flow : flows) {
      if (flow.amount > 0) flow.amount *= scale;
    }
    std::shuffle(flows.begin(), flows.end(), rng);

    const std::optional<Reference> reference = reference_root(flows);
    ASSERT_TRUE(reference.has_value()) << "the reference found no root";
    const std::optional<double> rate = xirr(flows);
    const long double root = reference->rate;
    const long double margin = 1e-6L;
    if (root > -0.9999L + margin && root < 10.0L - margin) {
      ++inside;
      ASSERT_TRUE(rate.has_value()) << "root " << static_cast<double>(root);
      // The tolerance on the present value, and the rounding of a double sum, as a rate error.
      const long double allowed =
          (2e-6L + 1e-13L * reference->absolute) / std::fabs(reference->slope) + 1e-14L;
      EXPECT_LE(std::fabs(*rate - root), allowed)
          << "rate " << *rate << " root " << static_cast<double>(root);
    } else if (root < -0.9999L - margin || root > 10.0L + margin) {
      ++outside;
      EXPECT_FALSE(rate.has_value()) << *rate << " root " << static_cast<double>(root);
    } else {
      ++skipped;
    }
  }
  EXPECT_GE(inside, 250);
  EXPECT_GE(outside, 30);
  EXPECT_LE(skipped, 5);
}

TEST(SafeCompound, Cases) {
  struct Row {
    const char* name;
    double value;
    double rate;
    int years;
    double expected;  // NONE for null
    double tolerance;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"5% over 10 years", 1000, 0.05, 10, 1628.894627, 1e-06},
      {"rate 1e16 over 10 years stays finite", 1000, 1e16, 10, 1e163, 1e150},
      {"rate 1e16 over 20 years overflows", 1000, 1e16, 20, NONE, 0},
      {"product overflows", 1e300, 1.0, 100, NONE, 0},
      {"rate 0", 1000, 0.0, 20, 1000, 0},
      {"rate -1 gives 0", 1000, -1.0, 5, 0, 0},
      {"rate -2, odd horizon", 1000, -2.0, 3, -1000, 0},
      {"rate -2, even horizon", 1000, -2.0, 2, 1000, 0},
      {"no years", 1000, 0.5, 0, 1000, 0},
      {"infinite value", inf, 0.05, 1, NONE, 0},
      {"NaN rate", 1000, NONE, 1, NONE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<double> value = detail::_safe_compound(row.value, row.rate, row.years);
    if (std::isnan(row.expected)) {
      EXPECT_FALSE(value.has_value()) << *value;
    } else if (!value) {
      ADD_FAILURE() << "null";
    } else {
      EXPECT_NEAR(*value, row.expected, row.tolerance);
    }
  }
}

TEST(Forecast, NullRateGivesNoProjection) { EXPECT_TRUE(forecast(1000, std::nullopt).empty()); }

TEST(Forecast, ZeroIsARate) {
  EXPECT_EQ(forecast(1000, 0.0), (ForecastMap{{1, 1000}, {5, 1000}, {10, 1000}, {20, 1000}}));
}

TEST(Forecast, LeavesOutHorizonsThatOverflow) {
  const ForecastMap map = forecast(1000, 1e16);
  std::vector<int> horizons;
  for (const auto& [horizon, value] : map) horizons.push_back(horizon);
  EXPECT_EQ(horizons, (std::vector<int>{1, 5, 10}));
}

TEST(Forecast, UsesTheGivenHorizons) {
  const int horizons[] = {2, 3};
  const ForecastMap map = forecast(100, 0.1, horizons);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_NEAR(map.at(2), 121.0, 1e-09);
  EXPECT_NEAR(map.at(3), 133.1, 1e-09);
}

TEST(Forecast, JsonKeysAreYearNumbersAsText) {
  EXPECT_EQ(to_json(forecast(1000, 0.0)).dump(),
            R"({"1":1000.0,"5":1000.0,"10":1000.0,"20":1000.0})");
  EXPECT_EQ(to_json(forecast(1000, std::nullopt)).dump(), "{}");
}

}  // namespace
}  // namespace valuation
