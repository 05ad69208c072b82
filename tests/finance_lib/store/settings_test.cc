/*
 * Exercises the storage of settings, credit scores and contribution rules through one open
 * connection. Writes go through `s.conn`, which commits each statement at once, while `s.count`
 * opens a connection of its own and so sees committed rows. Ids follow the order of insertion in
 * each new database, and the delete calls rely on that.
 */
#include "finance_lib/store/settings.h"

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(Settings, ReadDefaultsOnlyWhenNoRowExists) {
  TempStore s;
  EXPECT_EQ(store::get_setting(s.conn, "currency"), std::nullopt);
  EXPECT_EQ(store::get_setting(s.conn, "currency", "GBP"), "GBP");

  store::set_setting(s.conn, "currency", "EUR");
  store::set_setting(s.conn, "currency", "USD");
  // The second write replaced the first instead of adding a row, so a key has one value.
  EXPECT_EQ(s.count("settings"), 1);
  EXPECT_EQ(store::get_setting(s.conn, "currency", "GBP"), "USD");

  store::set_setting(s.conn, "theme", "");
  EXPECT_EQ(store::get_setting(s.conn, "theme", "dark"), "");

  // A null value (only an import can store one) is not replaced by the default.
  s.exec("INSERT INTO settings (key, value) VALUES ('annual_salary', NULL)");
  // A missing result can therefore mean no row and no default given, or a row that holds null.
  EXPECT_EQ(store::get_setting(s.conn, "annual_salary", "1"), std::nullopt);
}

// Dates are ordered as plain text and not parsed: 01/02/2024 sorts first because 0 comes before 2,
// although the day itself lies after 2023-12-28.
TEST(CreditScores, ListedByDateTextWhateverTheOrderOfEntry) {
  TempStore s;
  store::insert_credit_score(s.conn, "2024-06-01", 790, "Experian", std::nullopt);
  store::insert_credit_score(s.conn, "2023-12-28", 782, std::nullopt, "first");
  store::insert_credit_score(s.conn, "01/02/2024", 700, std::nullopt, std::nullopt);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : store::read_credit_scores(s.conn)) list.push_back(store::to_json(c));
  EXPECT_EQ(list.dump(),
            R"([{"id":3,"date":"01/02/2024","score":700.0,"bureau":null,"notes":null},)"
            R"({"id":2,"date":"2023-12-28","score":782.0,"bureau":null,"notes":"first"},)"
            R"({"id":1,"date":"2024-06-01","score":790.0,"bureau":"Experian","notes":null}])");

  EXPECT_TRUE(store::delete_credit_score(s.conn, 2));
  EXPECT_FALSE(store::delete_credit_score(s.conn, 2));  // no such row any more: not an error
  EXPECT_EQ(store::read_credit_scores(s.conn).size(), 2u);
}

TEST(Contributions, ListedInOrderCreatedAndDeletedById) {
  TempStore s;
  store::insert_contribution(s.conn, "Pension", "salary_pct", 0.08, std::nullopt);
  store::insert_contribution(s.conn, "ISA", "monthly", 250, "direct debit");
  auto rules = store::read_contributions(s.conn);
  // Stops the test here if the list is short, since the next lines index into it.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(store::to_json(rules[1]).dump(),
            R"({"id":2,"name":"ISA","type":"monthly","amount":250.0,"notes":"direct debit"})");
  EXPECT_EQ(rules[0].name, "Pension");

  EXPECT_TRUE(store::delete_contribution(s.conn, 1));
  EXPECT_FALSE(store::delete_contribution(s.conn, 99));
  ASSERT_EQ(store::read_contributions(s.conn).size(), 1u);
  EXPECT_EQ(store::read_contributions(s.conn)[0].id, 2);
}

}  // namespace
