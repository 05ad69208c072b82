/*
 * Checks the generic table layer: quoting names for SQL, writing rows for a chosen list of
 * columns, reading them back, and reporting why the database refused one. Both refusals must
 * surface as a `StoreError` naming the failed constraint, so a caller can tell a missing value
 * from a duplicate.
 */
#include "finance_lib/store/tables.h"

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(Tables, IdentifiersAreQuoted) {
  EXPECT_EQ(store::detail::quote_identifier("date"), "\"date\"");
  // A quote inside the name is doubled, so it cannot end the identifier early.
  EXPECT_EQ(store::detail::quote_identifier("a\"b"), "\"a\"\"b\"");
}

TEST(Tables, RowsAreWrittenAndReadAsStoredWithTheKindOfARefusal) {
  TempStore s;
  store::RowWriter accounts(s.conn, "accounts", {"name", "category", "liquid"});
  EXPECT_EQ(accounts.insert({std::string("A"), std::string("bank"), std::int64_t{0}}), 1);
  store::TableRows read = store::read_table(s.conn, "accounts");
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.columns.front(), "id");
  // Column 0 is the id, so the name, written first, comes back at index 1.
  EXPECT_EQ(std::get<std::string>(read.rows[0][1]), "A");
  try {
    accounts.insert({std::string("B"), nullptr, nullptr});
    ADD_FAILURE() << "a null category was stored";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.kind, store::StoreErrorKind::constraint);
    EXPECT_EQ(e.constraint, store::Constraint::not_null);
  }
  store::RowWriter snapshots(s.conn, "snapshots", {"date", "total_value", "breakdown"});
  snapshots.insert({std::string("d"), 1.0, std::string("{}")});
  try {
    snapshots.insert({std::string("d"), 2.0, std::string("{}")});
    ADD_FAILURE() << "two snapshots on one day";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.kind, store::StoreErrorKind::constraint);
    EXPECT_EQ(e.constraint, store::Constraint::unique);
  }
  // One account and one snapshot are still stored at this point.
  store::delete_all_rows(s.conn);
  for (const char* table : store::ALL_TABLES) EXPECT_EQ(s.count(table), 0) << table;
}

}  // namespace
