#include "finance_lib/store/settings.h"

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(Settings, ReadDefaultsOnlyWhenNoRowExists) {
  TempStore s;
  EXPECT_EQ(store::get_setting(s.db, "currency"), std::nullopt);
  EXPECT_EQ(store::get_setting(s.db, "currency", "GBP"), "GBP");

  store::set_setting(s.db, "currency", "EUR");
  store::set_setting(s.db, "currency", "USD");
  EXPECT_EQ(s.count("settings"), 1);
  EXPECT_EQ(store::get_setting(s.db, "currency", "GBP"), "USD");

  store::set_setting(s.db, "theme", "");
  EXPECT_EQ(store::get_setting(s.db, "theme", "dark"), "");

  // A null value (only an import can store one) is not replaced by the default.
  s.exec("INSERT INTO settings (key, value) VALUES ('annual_salary', NULL)");
  EXPECT_EQ(store::get_setting(s.db, "annual_salary", "1"), std::nullopt);
}

TEST(CreditScores, ListedByDateTextWhateverTheOrderOfEntry) {
  TempStore s;
  store::add_credit_score(s.db, "2024-06-01", 790, "Experian", std::nullopt);
  store::add_credit_score(s.db, "2023-12-28", 782, std::nullopt, "first");
  store::add_credit_score(s.db, "01/02/2024", 700, std::nullopt, std::nullopt);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : store::get_credit_scores(s.db)) list.push_back(store::to_json(c));
  EXPECT_EQ(list.dump(),
            R"([{"id":3,"date":"01/02/2024","score":700.0,"bureau":null,"notes":null},)"
            R"({"id":2,"date":"2023-12-28","score":782.0,"bureau":null,"notes":"first"},)"
            R"({"id":1,"date":"2024-06-01","score":790.0,"bureau":"Experian","notes":null}])");

  store::delete_credit_score(s.db, 2);
  store::delete_credit_score(s.db, 2);  // no such row any more: not an error
  EXPECT_EQ(store::get_credit_scores(s.db).size(), 2u);
}

TEST(Contributions, ListedInOrderCreatedAndDeletedById) {
  TempStore s;
  store::add_contribution(s.db, "Pension", "salary_pct", 0.08, std::nullopt);
  store::add_contribution(s.db, "ISA", "monthly", 250, "direct debit");
  auto rules = store::get_contributions(s.db);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(store::to_json(rules[1]).dump(),
            R"({"id":2,"name":"ISA","type":"monthly","amount":250.0,"notes":"direct debit"})");
  EXPECT_EQ(rules[0].name, "Pension");

  store::delete_contribution(s.db, 1);
  store::delete_contribution(s.db, 99);
  ASSERT_EQ(store::get_contributions(s.db).size(), 1u);
  EXPECT_EQ(store::get_contributions(s.db)[0].id, 2);
}

TEST(Contributions, MonthlyTotalFollowsEachType) {
  struct Rule {
    const char* type;
    double amount;
  };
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
    TempStore s;
    for (const auto& r : row.rules) store::add_contribution(s.db, "rule", r.type, r.amount, {});
    auto result = store::monthly_contribution_total(s.db, row.salary);
    EXPECT_DOUBLE_EQ(result.total, row.total);
    ASSERT_EQ(result.breakdown.size(), row.monthly.size());
    for (size_t i = 0; i < row.monthly.size(); ++i) {
      EXPECT_DOUBLE_EQ(result.breakdown[i].monthly_equivalent, row.monthly[i]);
      EXPECT_EQ(result.breakdown[i].rule.type, row.rules[i].type);
    }
  }
}

TEST(Contributions, BreakdownRecordAddsMonthlyEquivalentLast) {
  TempStore s;
  store::add_contribution(s.db, "Bonus", "bonus", 600, std::nullopt);
  auto result = store::monthly_contribution_total(s.db, std::nullopt);
  ASSERT_EQ(result.breakdown.size(), 1u);
  EXPECT_EQ(store::to_json(result.breakdown[0]).dump(),
            R"({"id":1,"name":"Bonus","type":"bonus","amount":600.0,"notes":null,)"
            R"("monthly_equivalent":50.0})");
}

TEST(Contributions, TypesAreMatchedExactly) {
  EXPECT_TRUE(store::is_contribution_type("monthly"));
  EXPECT_FALSE(store::is_contribution_type("Monthly"));
  EXPECT_FALSE(store::is_contribution_type(""));
}

}  // namespace
