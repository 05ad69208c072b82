/*
 * Checks the planning side of the portfolio: turning contribution rules into a monthly total,
 * storing and refusing rules, and reading settings with a fallback. The totals are worked out from
 * rules held in memory, with no database. The storing cases use a temporary store and look at it
 * again after a refused call, to show that nothing was written.
 */
#include "finance_lib/portfolio/planning.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

// The id and name have no part in the sum, so rows that need several rules can share the default
// id.
store::Contribution rule(const char* type, double amount, std::int64_t id = 1) {
  return store::Contribution{id, "rule", type, amount, std::nullopt};
}

TEST(Contributions, MonthlyTotalFollowsEachType) {
  struct Rule {
    const char* type;
    double amount;
  };
  // The salary is yearly, so a share of it is divided by twelve: 60000 * 0.08 / 12 = 400. A bonus
  // is a yearly sum, 600 / 12 = 50. The mixed row gives 100 + 1200 / 12 + 36000 * 0.1 / 12 = 500.
  // The monthly list holds what each rule adds, in the order of the rules.
  struct Row {
    const char* name;
    std::vector<Rule> rules;
    std::optional<double> salary;
    double total;
    std::vector<double> monthly;
  } rows[] = {
      {"no rules", {}, 60000.0, 0.0, {}},
      {"salary share", {{"salary_pct", 0.08}}, 60000.0, 400.0, {400.0}},
      {"null salary counts as 0", {{"salary_pct", 0.08}}, std::nullopt, 0.0, {0.0}},
      {"zero salary counts as 0", {{"salary_pct", 0.08}}, 0.0, 0.0, {0.0}},
      {"bonus spread over the year", {{"bonus", 600}}, std::nullopt, 50.0, {50.0}},
      {"monthly as is", {{"monthly", 250}}, std::nullopt, 250.0, {250.0}},
      {"unknown type adds nothing but is listed",
       {{"Monthly", 250}, {"weekly", 10}},
       1.0,
       0.0,
       {0.0, 0.0}},
      {"mixed",
       {{"monthly", 100}, {"bonus", 1200}, {"salary_pct", 0.1}},
       36000.0,
       500.0,
       {100.0, 100.0, 300.0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<store::Contribution> rules;
    for (const auto& r : row.rules) rules.push_back(rule(r.type, r.amount));
    auto result = portfolio::monthly_contribution_total(rules, row.salary);
    EXPECT_DOUBLE_EQ(result.total, row.total);
    // The sizes must agree before the loop indexes both lists. A rule of unknown type still takes
    // a place, with 0.
    ASSERT_EQ(result.breakdown.size(), row.monthly.size());
    for (size_t i = 0; i < row.monthly.size(); ++i) {
      EXPECT_DOUBLE_EQ(result.breakdown[i].monthly_equivalent, row.monthly[i]);
      EXPECT_EQ(result.breakdown[i].rule.type, row.rules[i].type);
    }
  }
}

TEST(Contributions, BreakdownRecordAddsMonthlyEquivalentLast) {
  auto result = portfolio::monthly_contribution_total(
      {store::Contribution{1, "Bonus", "bonus", 600, std::nullopt}}, std::nullopt);
  ASSERT_EQ(result.breakdown.size(), 1u);
  EXPECT_EQ(portfolio::to_json(result.breakdown[0]).dump(),
            R"({"id":1,"name":"Bonus","type":"bonus","amount":600.0,"notes":null,)"
            R"("monthly_equivalent":50.0})");
}

TEST(Contributions, TypesAreMatchedExactly) {
  EXPECT_TRUE(portfolio::is_contribution_type("monthly"));
  // The match is case-sensitive, which is why the rule typed Monthly adds nothing to the total
  // above.
  EXPECT_FALSE(portfolio::is_contribution_type("Monthly"));
  EXPECT_FALSE(portfolio::is_contribution_type(""));
}

// What a refused call threw: "kind: message (field)", or "none".
template <class F>
std::string refusal_of(F call) {
  // Just common::Refusal is turned into text. Another exception passes through and fails the test,
  // so it cannot be taken for an expected refusal.
  try {
    call();
  } catch (const common::Refusal& e) {
    return std::string(common::kind_name(e.kind)) + ": " + e.what() + " (" + e.field.value_or("") +
           ")";
  }
  return "none";
}

TEST(Contributions, UnknownTypesAndMissingRulesAreRefusedWithNothingWritten) {
  TempStore s;
  // The first rule in an empty store gets id 1, which the successful replacement below relies on.
  portfolio::add_contribution(s.db, {"Pension", "salary_pct", 0.08, std::nullopt});
  const std::string type_refusal =
      "invalid: type must be one of ('salary_pct', 'monthly', 'bonus') (type)";
  EXPECT_EQ(refusal_of([&] {
              portfolio::add_contribution(s.db, {"x", "weekly", 1, {}});
            }),
            type_refusal);
  // Id 99 is missing and the type is wrong as well. The type refusal wins, so the type is checked
  // before the rule is looked up; with a valid type the same id gives not_found.
  EXPECT_EQ(refusal_of([&] {
              portfolio::replace_contribution(s.db, 99, {"x", "weekly", 1, {}});
            }),
            type_refusal);
  EXPECT_EQ(refusal_of([&] {
              portfolio::replace_contribution(s.db, 99, {"x", "monthly", 1, {}});
            }),
            "not_found: contribution not found ()");
  EXPECT_EQ(refusal_of([&] {
              portfolio::replace_contribution(s.db, 1, {"ISA", "monthly", 5, {}});
            }),
            "none");
  // Still one rule: the refused add left no row, and the replacement changed the rule in place,
  // from Pension to ISA.
  ASSERT_EQ(portfolio::list_contributions(s.db).size(), 1u);
  EXPECT_EQ(portfolio::list_contributions(s.db)[0].name, "ISA");
}

TEST(Settings, AnUnsetThemeReadsTerminalInTheTerminalVariantOnly) {
  TempStore s;
  EXPECT_EQ(portfolio::setting_value(s.db, "theme", "terminal"), "terminal");
  EXPECT_EQ(portfolio::setting_value(s.db, "theme", "standard"), std::nullopt);
  // The terminal fallback belongs to the theme key alone; another unset setting stays empty in the
  // same variant.
  EXPECT_EQ(portfolio::setting_value(s.db, "currency", "terminal"), std::nullopt);
  portfolio::set_setting_value(s.db, "theme", "light");
  // A stored value wins over the variant's fallback.
  EXPECT_EQ(portfolio::setting_value(s.db, "theme", "terminal"), "light");
}

}  // namespace
