/*
 * Holdings are read grouped by account in a fixed symbol order, and one holding is followed
 * through insertion, full replacement, bulk insertion and deletion. Stored values are compared as
 * JSON text, which tells NULL from an empty string.
 */
#include "finance_lib/store/holdings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(Holdings, ReadPerAccountBySymbolNullFirstThenBytes) {
  TempStore s;
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment'), ('GIA', 'investment');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES
      (1, 'b', 1, 1), (1, 'B', 1, 1), (2, 'Z', 1, 1), (1, 'A', 1, 1), (1, NULL, 1, 1),
      (1, 'B', 1, 1), (1, '', 1, 1);
  )sql");
  store::Db db = store::get_db(s.db);
  std::vector<store::NonNumber> non_numbers;
  auto by_account = store::read_holdings_by_account(db, non_numbers);
  ASSERT_EQ(by_account.size(), 2u);
  std::vector<std::string> seen;
  for (const auto& h : by_account[1]) {
    // NULL is spelled out so that it differs from the empty symbol, which leaves nothing before
    // the colon. Ids 2 and 6 share "B" and keep id order, and "b" comes last because small letters
    // have higher byte values.
    seen.push_back(h.symbol.value_or("(null)") + ":" + std::to_string(h.id));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"(null):5", ":7", "A:4", "B:2", "B:6", "b:1"}));
  ASSERT_EQ(by_account[2].size(), 1u);
  EXPECT_EQ(by_account[2][0].symbol, "Z");
}

TEST(Holdings, WrittenReplacedAndDeleted) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('ISA', 'investment')");
  store::Db db = store::get_db(s.db);
  std::vector<store::NonNumber> non_numbers;
  records::Holding fields;
  fields.symbol = "VWRL";
  fields.avg_price = 80;
  fields.units = 10;
  fields.current_value = 900;
  // An empty date is a value of its own and must come back as "", not null.
  fields.buy_date = "";
  const auto id = store::insert_holding(db, 1, fields);
  EXPECT_TRUE(store::holding_exists(db, id));
  EXPECT_FALSE(store::holding_exists(db, id + 1));
  // Using at(0) makes a missing row throw instead of reading past the end.
  EXPECT_EQ(records::to_json(store::read_holdings_by_account(db, non_numbers)[1].at(0)).dump(),
            R"({"id":1,"symbol":"VWRL","name":null,"avg_price":80.0,"units":10.0,)"
            R"("buy_date":"","manual_growth_rate":null,"current_value":900.0})");

  // A replacement writes all seven members: those it lacks become NULL.
  records::Holding replacement;
  replacement.name = "Fund";
  replacement.avg_price = 2;
  replacement.units = 3;
  replacement.manual_growth_rate = 0.04;
  // Symbol, buy date and current value all held something before and must now be null, while the
  // row keeps its id and account.
  store::update_holding(db, id, replacement);
  EXPECT_EQ(records::to_json(store::read_holdings_by_account(db, non_numbers)[1].at(0)).dump(),
            R"({"id":1,"symbol":null,"name":"Fund","avg_price":2.0,"units":3.0,)"
            R"("buy_date":null,"manual_growth_rate":0.04,"current_value":null})");
  EXPECT_EQ(s.text_of("SELECT account_id FROM holdings"), "1");

  // One holding plus these two makes three. The first of the two deletes below takes one away and
  // the second finds nothing, which leaves two.
  store::insert_holdings(db, 1, {fields, replacement});
  EXPECT_EQ(s.count("holdings"), 3);
  store::delete_holding(db, id);
  store::delete_holding(db, id);  // no such row any more: not an error
  EXPECT_EQ(s.count("holdings"), 2);
}

}  // namespace
