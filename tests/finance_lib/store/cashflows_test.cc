/*
 * Cash flows are inserted for two accounts and read back both for one account and grouped by
 * account, which must give the same order. A second test compares the JSON text of a flow with its
 * optional members filled and of one without them.
 */
#include "finance_lib/store/cashflows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

// Joining date and id in one string lets a single comparison check the order and the tie-break.
std::vector<std::string> dates_and_ids(const std::vector<records::Cashflow>& flows) {
  std::vector<std::string> out;
  for (const auto& f : flows) out.push_back(f.date + ":" + std::to_string(f.id));
  return out;
}

TEST(Cashflows, ReadByDateThenIdPerAccount) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('A', 'bank'), ('B', 'bank')");
  store::Db db = store::get_db(s.db);
  std::vector<store::NonNumber> non_numbers;
  // Ids run across both accounts: account 1 gets 1, 3 and 4, account 2 gets 2. The 0 given as each
  // flow's id is not what is stored. Two flows share 2024-06-01, so their ids decide.
  for (const auto& [account, date] : std::vector<std::pair<int, std::string>>{
           {1, "2024-06-01"}, {2, "2023-01-01"}, {1, "2023-03-01"}, {1, "2024-06-01"}}) {
    store::insert_cashflow(db, account, {0, date, -100, std::nullopt, std::nullopt});
  }
  const std::vector<std::string> want = {"2023-03-01:3", "2024-06-01:1", "2024-06-01:4"};
  EXPECT_EQ(dates_and_ids(store::read_cashflows(db, 1)), want);
  auto by_account = store::read_cashflows_by_account(db, non_numbers);
  EXPECT_EQ(dates_and_ids(by_account[1]), want);
  EXPECT_EQ(dates_and_ids(by_account[2]), (std::vector<std::string>{"2023-01-01:2"}));
  // An account that does not exist gives an empty list, not an error.
  EXPECT_TRUE(store::read_cashflows(db, 42).empty());
}

TEST(Cashflows, JsonHasTheAccountsOwnMembers) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('A', 'bank')");
  store::Db db = store::get_db(s.db);
  store::insert_cashflow(db, 1, {0, "2024-06-01", -500, 2.5, "top-up"});
  store::insert_cashflow(db, 1, {0, "2024-07-01", 20, std::nullopt, std::nullopt});
  const auto flows = store::read_cashflows(db, 1);
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(records::to_json(flows[0]).dump(),
            R"({"id":1,"date":"2024-06-01","amount":-500.0,"units":2.5,"note":"top-up"})");
  EXPECT_EQ(records::to_json(flows[1]).dump(),
            R"({"id":2,"date":"2024-07-01","amount":20.0,"units":null,"note":null})");
}

}  // namespace
