#include "finance_lib/store/db.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using Columns = std::vector<std::string>;

std::map<std::string, Columns> schema(const std::filesystem::path& db_path) {
  store::Db db = store::get_db(db_path);
  std::map<std::string, Columns> tables;
  store::Stmt stmt(db,
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                   "'sqlite_%'");
  while (stmt.step()) {
    std::string name = stmt.column_text(0);
    tables[name] = store::table_columns(db, name);
  }
  return tables;
}

// Every row of a table as one text per row, for before/after comparisons.
std::vector<std::string> dump(const TempStore& s, const std::string& table) {
  store::Db db = store::get_db(s.db);
  store::Stmt stmt(db, "SELECT * FROM " + table + " ORDER BY rowid");
  std::vector<std::string> rows;
  while (stmt.step()) {
    std::string row;
    for (int c = 0; c < stmt.column_count(); ++c) {
      row += stmt.column_name(c) + "=" + (stmt.is_null(c) ? "NULL" : stmt.column_text(c)) + ";";
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Schema, NewStoreHasEveryTableWithColumnsInStoredOrder) {
  TempStore s;
  std::map<std::string, Columns> expected = {
      {"accounts",
       {"id", "name", "category", "ticker", "benchmark_ticker", "notes", "interest_rate",
        "monthly_payment", "liquid"}},
      {"cashflows", {"id", "account_id", "date", "amount", "units", "note"}},
      {"valuations", {"id", "account_id", "date", "value"}},
      {"holdings",
       {"id", "account_id", "symbol", "name", "avg_price", "units", "buy_date",
        "manual_growth_rate", "current_value"}},
      {"snapshots", {"id", "date", "total_value", "total_debt", "breakdown"}},
      {"credit_scores", {"id", "date", "score", "bureau", "notes"}},
      {"settings", {"key", "value"}},
      {"contributions", {"id", "name", "type", "amount", "notes"}},
  };
  EXPECT_EQ(schema(s.db), expected);
}

TEST(Schema, MigrationAppendsMissingColumnsAndKeepsRows) {
  TempStore s;
  s.exec(R"sql(
    DROP TABLE holdings; DROP TABLE cashflows; DROP TABLE valuations; DROP TABLE accounts;
    CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
      category TEXT NOT NULL, ticker TEXT, benchmark_ticker TEXT, notes TEXT);
    CREATE TABLE holdings (id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, symbol TEXT,
      name TEXT, avg_price REAL NOT NULL, units REAL NOT NULL, buy_date TEXT,
      manual_growth_rate REAL);
    INSERT INTO accounts (name, category, notes) VALUES ('Old ISA', 'investment', 'kept');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'VWRL', 80.5, 10);
  )sql");

  store::init_db(s.db);
  auto after = schema(s.db);
  EXPECT_EQ(after["accounts"], (Columns{"id", "name", "category", "ticker", "benchmark_ticker",
                                        "notes", "interest_rate", "monthly_payment", "liquid"}));
  EXPECT_EQ(after["holdings"].back(), "current_value");
  EXPECT_EQ(dump(s, "accounts"),
            (std::vector<std::string>{"id=1;name=Old ISA;category=investment;ticker=NULL;"
                                      "benchmark_ticker=NULL;notes=kept;interest_rate=NULL;"
                                      "monthly_payment=NULL;liquid=1;"}));
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings"), "NULL");

  // A second start on an up-to-date store changes nothing.
  auto rows_before = dump(s, "accounts");
  store::init_db(s.db);
  EXPECT_EQ(schema(s.db), after);
  EXPECT_EQ(dump(s, "accounts"), rows_before);
}

TEST(Schema, DeletingAnAccountCascadesAndChildrenNeedAnAccount) {
  TempStore s;
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('A', 'bank'), ('B', 'bank');
    INSERT INTO cashflows (account_id, date, amount) VALUES (1, '2024-01-01', -100), (2, '2024-01-01', -5);
    INSERT INTO valuations (account_id, date, value) VALUES (1, '2024-02-01', 100);
    INSERT INTO holdings (account_id, avg_price, units) VALUES (1, 1, 1);
  )sql");
  s.exec("DELETE FROM accounts WHERE id = 1");
  EXPECT_EQ(s.count("cashflows"), 1);
  EXPECT_EQ(s.count("valuations"), 0);
  EXPECT_EQ(s.count("holdings"), 0);
  EXPECT_THROW(s.exec("INSERT INTO cashflows (account_id, date, amount) VALUES (99, 'x', 1)"),
               store::StoreError);
}

TEST(Schema, IdsAreNeverReused) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('A', 'bank'), ('B', 'bank')");
  s.exec("DELETE FROM accounts WHERE id = 2");
  s.exec("INSERT INTO accounts (name, category) VALUES ('C', 'bank')");
  EXPECT_EQ(s.int_of("SELECT MAX(id) FROM accounts"), 3);
  s.exec("DELETE FROM accounts");
  s.exec("INSERT INTO accounts (name, category) VALUES ('D', 'bank')");
  EXPECT_EQ(s.int_of("SELECT id FROM accounts"), 4);
}

TEST(Schema, UncommittedWritesAreDiscardedWhenTheConnectionCloses) {
  TempStore s;
  {
    store::Db db = store::get_db(s.db);
    db.begin();
    db.exec("INSERT INTO settings (key, value) VALUES ('currency', 'EUR')");
  }
  EXPECT_EQ(s.count("settings"), 0);
}

}  // namespace
