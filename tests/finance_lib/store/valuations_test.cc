/*
 * Checks that valuations come back in date order, with ties broken by id, whether they are read
 * for one account or grouped by account.
 */
#include "finance_lib/store/valuations.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

std::vector<std::string> dates_and_ids(const std::vector<records::Valuation>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.date + ":" + std::to_string(v.id));
  return out;
}

TEST(Valuations, ReadByDateThenIdPerAccount) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('A', 'house'), ('B', 'bank')");
  store::Db db = store::get_db(s.db);
  std::vector<store::NonNumber> non_numbers;
  store::insert_valuation(db, 1, {.date = "2024-06-01", .value = 900});
  store::insert_valuation(db, 2, {.date = "2020-01-01", .value = 1});
  store::insert_valuation(db, 1, {.date = "2024-01-01", .value = 500});
  store::insert_valuation(db, 1, {.date = "2024-01-01", .value = 510});
  // Ids run across both accounts, so account 1 holds 1, 3 and 4. Its two rows of 2024-01-01 come
  // first, in order of id, and row 1 comes last because its date is the latest.
  const std::vector<std::string> want = {"2024-01-01:3", "2024-01-01:4", "2024-06-01:1"};
  EXPECT_EQ(dates_and_ids(store::read_valuations(db, 1)), want);
  auto by_account = store::read_valuations_by_account(db, non_numbers);
  EXPECT_EQ(dates_and_ids(by_account[1]), want);
  EXPECT_EQ(by_account[2].size(), 1u);
  EXPECT_EQ(records::to_json(by_account[2][0]).dump(),
            R"({"id":2,"date":"2020-01-01","value":1.0})");
  // An id that belongs to no account gives an empty list, not an error.
  EXPECT_TRUE(store::read_valuations(db, 42).empty());
}

}  // namespace
