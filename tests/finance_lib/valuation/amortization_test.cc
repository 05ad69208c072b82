/*
 * Runs debt_amortization over tables of balance, yearly rate and monthly payment, and compares the
 * yearly balances, interest total, payoff time and flags with worked figures. The first table
 * covers whole plans; later tests take up narrower rules such as payoff rounding, refused input,
 * overflow, the window length and the JSON text. Each test builds its own plans and shares no
 * state with the others. Figures are compared exactly, because amounts come rounded to cents and
 * payoff times to a tenth of a year.
 */
#include "finance_lib/valuation/amortization.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace valuation {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Plain pairs compare member by member, so a run of points can be checked with one exact equality.
Points points_of(const Amortization& plan) {
  Points out;
  for (const AmortizationPoint& point : plan.points) out.emplace_back(point.year, point.balance);
  return out;
}

// An absent figure is a different outcome from 0.0: a debt without a rate has paid 0.0 interest,
// while a stalled one has no total.
constexpr std::optional<double> NONE = std::nullopt;

TEST(DebtAmortization, Plans) {
  struct Row {
    const char* name;
    std::optional<double> balance, rate, payment;
    Points first_points;  // the leading points, exactly
    std::pair<double, double> last_point;
    std::size_t point_count;
    // Null in the stalled rows. Where the window cuts the plan off, it is the last balance less
    // the first plus all payments: 98265.32 - 200000 + 480 * 900 = 330265.32.
    std::optional<double> total_interest_paid;
    std::optional<double> payoff_years;
    // Set when a positive payment does not exceed the first month's interest, which is a twelfth
    // of the yearly rate: 1000 * 0.12 / 12 = 10 against a payment of 10.
    bool stalled;
    // Set when the debt is still open after 40 years without being stalled, so no row sets both
    // flags.
    bool exceeds_window;
  };
  // The card is cleared in month 15, and 15 / 12 = 1.25 is a tie that goes to 1.2. In the last row
  // 2.675 has no exact double and is stored slightly lower, hence 2.67.
  const Row rows[] = {
      {"credit card paid off in 15 months",
       1450,
       0.219,
       120,
       {{0, 1450.0}, {1, 207.74}, {1.2, 0}},
       {1.2, 0},
       3,
       203.2,
       1.2,
       false,
       false},
      // 3 / 12 is an exact tie and goes to the even digit.
      {"no rate, paid off after 3 months",
       300,
       NONE,
       100,
       {{0, 300.0}, {0.2, 0}},
       {0.2, 0},
       2,
       0.0,
       0.2,
       false,
       false},
      {"no rate, paid off on the anniversary",
       1200,
       NONE,
       100,
       {{0, 1200.0}, {1, 0}},
       {1, 0},
       2,
       0.0,
       1.0,
       false,
       false},
      {"payment equals the first month's interest",
       1000,
       0.12,
       10,
       {{0, 1000.0}, {1, 1000.0}, {2, 1000.0}},
       {40, 1000.0},
       41,
       NONE,
       NONE,
       true,
       false},
      {"mortgage payment below the interest",
       200000,
       0.05,
       500,
       {{0, 200000.0}, {1, 204092.95}},
       {40, 708673.39},
       41,
       NONE,
       NONE,
       true,
       false},
      {"mortgage not cleared in 40 years",
       200000,
       0.05,
       900,
       {{0, 200000.0}, {1, 199181.41}, {2, 198320.94}},
       {40, 98265.32},
       41,
       330265.32,
       NONE,
       false,
       true},
      {"rate without payment grows but is not stalled",
       1000,
       0.12,
       NONE,
       {{0, 1000.0}, {1, 1126.83}},
       {40, 118647.73},
       41,
       117647.73,
       NONE,
       false,
       true},
      {"zero payment counts as none",
       1000,
       0.12,
       0.0,
       {{0, 1000.0}, {1, 1126.83}},
       {40, 118647.73},
       41,
       117647.73,
       NONE,
       false,
       true},
      {"negative rate shrinks without clearing",
       1000,
       -0.12,
       NONE,
       {{0, 1000.0}, {1, 886.38}},
       {40, 8.03},
       41,
       -991.97,
       NONE,
       false,
       true},
      {"negative payment adds to the balance",
       1000,
       NONE,
       -10,
       {{0, 1000.0}, {1, 1120.0}},
       {40, 5800.0},
       41,
       0.0,
       NONE,
       false,
       true},
      {"starting balance is rounded",
       2.675,
       NONE,
       1,
       {{0, 2.67}, {0.2, 0}},
       {0.2, 0},
       2,
       0.0,
       0.2,
       false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Amortization> plan = debt_amortization(row.balance, row.rate, row.payment);
    ASSERT_TRUE(plan.has_value());
    const Points points = points_of(*plan);
    // A wrong count must end the test here, since the slice below would run past the end of a
    // shorter vector.
    ASSERT_EQ(points.size(), row.point_count);
    EXPECT_EQ(Points(points.begin(), points.begin() + row.first_points.size()), row.first_points);
    EXPECT_EQ(points.back(), row.last_point);
    EXPECT_EQ(plan->total_interest_paid, row.total_interest_paid);
    EXPECT_EQ(plan->payoff_years, row.payoff_years);
    EXPECT_EQ(plan->stalled, row.stalled);
    EXPECT_EQ(plan->exceeds_window, row.exceeds_window);
    EXPECT_EQ(plan->window_years, 40);
    // Strictly rising years also rule out a payoff point that doubles an anniversary.
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].first, points[i].first);
  }
}

TEST(DebtAmortization, StalledBalanceStaysAtEveryAnniversary) {
  const auto plan = debt_amortization(1000, 0.12, 10);
  ASSERT_TRUE(plan.has_value());
  // The index equals the year because a stalled plan has no payoff point between anniversaries.
  for (std::size_t i = 0; i < plan->points.size(); ++i) {
    EXPECT_EQ(plan->points[i].year, static_cast<double>(i));
    EXPECT_EQ(plan->points[i].balance, 1000.0);
  }
}

TEST(DebtAmortization, PayoffMonthInYears) {
  // A balance of m payments, no interest: paid off in month m.
  struct Row {
    int month;
    double years;
  };
  // Ties go to the even digit: 9 months is 0.75 and gives 0.8, 27 months is 2.25 and gives 2.2.
  // Month 480 is the last one inside the window.
  const Row rows[] = {{1, 0.1},  {2, 0.2},  {3, 0.2},  {4, 0.3},    {9, 0.8},
                      {10, 0.8}, {11, 0.9}, {13, 1.1}, {15, 1.2},   {21, 1.8},
                      {27, 2.2}, {33, 2.8}, {24, 2.0}, {479, 39.9}, {480, 40.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("month " + std::to_string(row.month));
    const auto plan = debt_amortization(100.0 * row.month, std::nullopt, 100);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->payoff_years, row.years);
    EXPECT_FALSE(plan->exceeds_window);
    // Whole years: the anniversary shows the zero; otherwise one extra payoff point.
    EXPECT_EQ(plan->points.size(),
              1 + static_cast<std::size_t>(row.month / 12) + (row.month % 12 != 0 ? 1 : 0));
    // The integer division is exact in the whole-year branch. Otherwise the last point carries the
    // rounded payoff time, so month 479 ends at 39.9.
    EXPECT_EQ(plan->points.back().year, row.month % 12 == 0 ? row.month / 12 : row.years);
    EXPECT_EQ(plan->points.back().balance, 0.0);
  }
  // One month more than the window allows.
  const auto late = debt_amortization(48100, std::nullopt, 100);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->payoff_years, std::nullopt);
  EXPECT_TRUE(late->exceeds_window);
  EXPECT_EQ(late->points.back().year, 40.0);
  // 480 payments of 100 clear 48000 of the 48100.
  EXPECT_EQ(late->points.back().balance, 100.0);
}

TEST(DebtAmortization, OverpaymentIsDroppedButItsMonthsInterestCounts) {
  // Month 1: interest 10, balance 1010 - 2000 < 0, so 0; the interest stays in the total.
  const auto plan = debt_amortization(1000, 0.12, 2000);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->total_interest_paid, 10.0);
  EXPECT_EQ(plan->payoff_years, 0.1);
}

// A plan needs a positive, finite balance, finite figures for whatever else is given, and a rate
// or payment other than 0. Negative rates and payments do give a plan, as the Plans table shows.
TEST(DebtAmortization, NoPlan) {
  struct Row {
    const char* name;
    std::optional<double> balance, rate, payment;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"no balance", NONE, 0.1, 100},
      {"zero balance", 0.0, 0.1, 100},
      {"negative balance", -500, 0.1, 100},
      {"neither rate nor payment", 1000, NONE, NONE},
      {"rate and payment zero", 1000, 0.0, 0.0},
      {"zero rate, no payment", 1000, 0.0, NONE},
      {"infinite balance", inf, 0.1, 100},
      {"NaN balance", std::nan(""), 0.1, 100},
      {"infinite rate", 1000, inf, 100},
      {"NaN payment", 1000, 0.1, std::nan("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(debt_amortization(row.balance, row.rate, row.payment).has_value());
  }
}

// A twelfth of 1e200 takes 1000 to about 8.3e201 in month 1, and month 2 passes the double limit
// of about 1.8e308.
TEST(DebtAmortization, BalanceLeavingDoubleRangeIsNeverReported) {
  // At this rate the balance overflows within the first year.
  const auto plan = debt_amortization(1000, 1e200, 10);
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->stalled);
  for (const AmortizationPoint& point : plan->points) EXPECT_TRUE(std::isfinite(point.balance));
  const auto unpaid = debt_amortization(1000, 1e200, std::nullopt);
  ASSERT_TRUE(unpaid.has_value());
  EXPECT_TRUE(unpaid->exceeds_window);
  // The total would not be finite, so it is null, and only the starting point remains because year
  // 1 already has no finite balance.
  EXPECT_EQ(unpaid->total_interest_paid, std::nullopt);
  EXPECT_EQ(unpaid->points.size(), 1u);
}

TEST(DebtAmortization, WindowFollowsMaxYears) {
  // The fourth argument replaces the default of 40 years; the start and five anniversaries make
  // six points.
  const auto plan = debt_amortization(200000, 0.05, 900, 5);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->window_years, 5);
  EXPECT_EQ(plan->points.size(), 6u);
  EXPECT_TRUE(plan->exceeds_window);
}

TEST(DebtAmortization, JsonMembersInOrder) {
  // Whole years print as integers while balances keep a decimal. Comparing the full text also
  // fixes the member order.
  EXPECT_EQ(to_json(*debt_amortization(1450, 0.219, 120)).dump(),
            R"({"points":[{"year":0,"balance":1450.0},{"year":1,"balance":207.74},)"
            R"({"year":1.2,"balance":0.0}],"total_interest_paid":203.2,"payoff_years":1.2,)"
            R"("stalled":false,"exceeds_window":false,"window_years":40})");
  // Only the tail is searched for, as the text opens with a long list of points. Absent figures
  // appear as null and are not left out.
  const std::string stalled = to_json(*debt_amortization(1000, 0.12, 10)).dump();
  EXPECT_NE(stalled.find(R"("total_interest_paid":null,"payoff_years":null,"stalled":true,)"
                         R"("exceeds_window":false,"window_years":40})"),
            std::string::npos)
      << stalled;
}

}  // namespace
}  // namespace valuation
