/*
 * Accounts are written through the store functions or by raw SQL into a store of the test's own,
 * then read back in three ways: as records, as JSON text and as bare column text. The first test
 * fixes the reading order, the second the exact JSON, and the third follows one account from
 * insertion through updates to deletion. Expected ids rely on a new store numbering its accounts
 * from 1 in order of insertion.
 */
#include "finance_lib/store/accounts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

TEST(Accounts, ReadByCategoryThenNameInByteOrder) {
  TempStore s;
  store::Db db = store::get_db(s.db);
  // The list is out of order on purpose, and a row's id is its place in it: "Work" gets 1 and the
  // two "Alpha" rows get 7 and 8. "Zed" must come before "alpha" because capital letters have
  // lower byte values. The equal pair shows that a tie falls back to the id.
  const char* creations[][2] = {
      {"pension", "Work"}, {"bank", "zeta"}, {"bank", "Zed"},   {"house", "Home"},
      {"bank", "alpha"},   {"debt", "Card"}, {"bank", "Alpha"}, {"bank", "Alpha"},
  };
  for (const auto& [category, name] : creations) {
    records::Account a;
    a.name = name;
    a.category = category;
    store::insert_account(db, a);
  }
  std::vector<std::string> seen;
  for (const auto& a : store::read_accounts(db)) {
    seen.push_back(a.category + ":" + a.name + ":" + std::to_string(a.id));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"bank:Alpha:7", "bank:Alpha:8", "bank:Zed:3",
                                            "bank:alpha:5", "bank:zeta:2", "debt:Card:6",
                                            "house:Home:4", "pension:Work:1"}));
}

TEST(Accounts, JsonHasEveryColumnWithItsStoredType) {
  TempStore s;
  // `liquid` as the service writes it (1, 0) and as only an import could (null, a fraction).
  s.exec(R"sql(
    INSERT INTO accounts (name, category, ticker, notes, interest_rate, monthly_payment, liquid)
      VALUES ('Card', 'debt', 'T', ' n ', 0.2, 120, 1);
    INSERT INTO accounts (name, category, liquid) VALUES ('B', 'debt', 0);
    INSERT INTO accounts (name, category, liquid) VALUES ('C', 'debt', NULL);
    INSERT INTO accounts (name, category, liquid) VALUES ('D', 'debt', 2.5);
  )sql");
  store::Db db = store::get_db(s.db);
  // An ordered array keeps members as they were added, so the dump can be compared as text. Rows
  // arrive by name: B, C, Card, D, which puts id 1 third.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : store::read_accounts(db)) list.push_back(records::to_json(a));
  EXPECT_EQ(list.dump(),
            R"([{"id":2,"name":"B","category":"debt","ticker":null,"benchmark_ticker":null,)"
            R"("notes":null,"interest_rate":null,"monthly_payment":null,"liquid":0},)"
            R"({"id":3,"name":"C","category":"debt","ticker":null,"benchmark_ticker":null,)"
            R"("notes":null,"interest_rate":null,"monthly_payment":null,"liquid":null},)"
            R"({"id":1,"name":"Card","category":"debt","ticker":"T","benchmark_ticker":null,)"
            R"("notes":" n ","interest_rate":0.2,"monthly_payment":120.0,"liquid":1},)"
            R"({"id":4,"name":"D","category":"debt","ticker":null,"benchmark_ticker":null,)"
            R"("notes":null,"interest_rate":null,"monthly_payment":null,"liquid":2.5}])");
  EXPECT_EQ(keys(list[0]),
            (std::vector<std::string>{"id", "name", "category", "ticker", "benchmark_ticker",
                                      "notes", "interest_rate", "monthly_payment", "liquid"}));
}

TEST(Accounts, WritesAndLookups) {
  TempStore s;
  store::Db db = store::get_db(s.db);
  records::Account a;
  a.name = "Loan";
  a.category = "debt";
  a.interest_rate = 0.05;
  // A double goes in, yet the column reads back below as "0", while monthly_payment reads back as
  // "120.0".
  a.liquid = 0.0;
  const auto id = store::insert_account(db, a);
  EXPECT_TRUE(store::account_exists(db, id));
  EXPECT_EQ(store::account_category(db, id), "debt");
  EXPECT_FALSE(store::account_exists(db, id + 1));
  EXPECT_EQ(store::account_category(db, id + 1), std::nullopt);
  EXPECT_EQ(s.text_of("SELECT liquid FROM accounts"), "0");

  // The missing rate overwrites the stored 0.05 with NULL; it does not mean "leave as it is".
  store::update_debt_terms(db, id, {std::nullopt, 120.0});
  store::update_liquidity(db, id, true);
  EXPECT_EQ(s.text_of("SELECT interest_rate FROM accounts"), "NULL");
  EXPECT_EQ(s.text_of("SELECT monthly_payment FROM accounts"), "120.0");
  EXPECT_EQ(s.text_of("SELECT liquid FROM accounts"), "1");

  // The literal account id 1 holds because the loan is the first account of this store. The
  // valuation is there to show that deleting the account takes its rows along.
  s.exec("INSERT INTO valuations (account_id, date, value) VALUES (1, '2024-01-01', 5)");
  store::delete_account(db, id);
  store::delete_account(db, id);  // no such row any more: not an error
  EXPECT_EQ(s.count("accounts"), 0);
  EXPECT_EQ(s.count("valuations"), 0);
}

}  // namespace
