/*
 * Schema setup, migration of an older layout, and the behaviour of connections and statements are
 * tested against real database files. The local helper creates the schema on a connection that
 * closes on return, and each test then opens its own, so what it sees has come from the file.
 * Several tests hold two connections at once to show what one sees of the other's work. The last
 * two tests cover the date form used for storage and the creation of the data directory.
 */
#include "finance_lib/store/db.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::Db;
using store::Stmt;

// A new store at `db_path`, its schema made on a connection of its own.
void init_db(const fs::path& db_path) {
  Db db = store::get_db(db_path);
  store::init_db(db);
}

// Names starting with sqlite_ are SQLite's own, such as sqlite_sequence, which appears with
// AUTOINCREMENT keys, and would upset the count. Rowid order lists the tables as they were
// created.
std::vector<std::string> tables(Db& db) {
  Stmt s(db,
         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
         "ORDER BY rowid");
  std::vector<std::string> names;
  while (s.step()) names.push_back(s.column_text(0));
  return names;
}

// COUNT(*) gives one row even for an empty table, so the result of step is not checked.
std::int64_t count(Db& db, const std::string& table) {
  Stmt s(db, "SELECT COUNT(*) FROM " + table);  // table names here are test literals
  s.step();
  return s.column_int(0);
}

// The id must be read after the insert has run and on the same connection, since SQLite keeps the
// last rowid per connection.
std::int64_t insert_account(Db& db, const std::string& name) {
  Stmt s(db, "INSERT INTO accounts (name, category) VALUES (?1, 'bank')");
  s.bind(1, name).run();
  return db.last_insert_rowid();
}

// The directory must be declared before db_path, whose initializer reads it: members are
// initialized in order of declaration. Each test gets a fixture object of its own.
struct StoreTest : ::testing::Test {
  test_support::TempDir dir;
  fs::path db_path = dir.path / "finance.db";
};

TEST_F(StoreTest, FreshSchemaHasEightTablesWithCurrentValueLast) {
  init_db(db_path);
  Db db = store::get_db(db_path);
  EXPECT_EQ(tables(db),
            (std::vector<std::string>{"accounts", "cashflows", "valuations", "holdings",
                                      "snapshots", "credit_scores", "settings", "contributions"}));
  // SQLite puts an added column at the end of its table, so having current_value last gives a new
  // store the same column order as a migrated one.
  EXPECT_EQ(store::table_columns(db, "holdings"),
            (std::vector<std::string>{"id", "account_id", "symbol", "name", "avg_price", "units",
                                      "buy_date", "manual_growth_rate", "current_value"}));
  EXPECT_EQ(store::table_columns(db, "accounts"),
            (std::vector<std::string>{"id", "name", "category", "ticker", "benchmark_ticker",
                                      "notes", "interest_rate", "monthly_payment", "liquid"}));
}

TEST_F(StoreTest, MigrationAddsMissingColumnsAndKeepsRows) {
  {
    // This builds an older layout by hand, with six columns in accounts and eight in holdings, and
    // leaves out the other tables. The block closes the connection before the migration opens the
    // file.
    Db db(db_path);
    db.exec(R"sql(
      CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
        category TEXT NOT NULL, ticker TEXT, benchmark_ticker TEXT, notes TEXT);
      CREATE TABLE holdings (id INTEGER PRIMARY KEY AUTOINCREMENT,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, symbol TEXT,
        name TEXT, avg_price REAL NOT NULL, units REAL NOT NULL, buy_date TEXT,
        manual_growth_rate REAL);
      INSERT INTO accounts (name, category, notes) VALUES ('Old ISA', 'investment', 'kept');
      INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'VWRL', 80.5, 10);
    )sql");
  }
  // The second pass runs the setup on a store that is already migrated. Adding a column twice is
  // an error in SQLite, so the setup has to notice that the columns exist.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start changes nothing");
    init_db(db_path);
    Db db = store::get_db(db_path);
    auto accounts = store::table_columns(db, "accounts");
    ASSERT_EQ(accounts.size(), 9u);
    EXPECT_EQ(accounts[6], "interest_rate");
    EXPECT_EQ(accounts[7], "monthly_payment");
    EXPECT_EQ(accounts[8], "liquid");
    EXPECT_EQ(store::table_columns(db, "holdings").back(), "current_value");

    Stmt a(db, "SELECT name, notes, interest_rate, monthly_payment, liquid FROM accounts");
    ASSERT_TRUE(a.step());
    EXPECT_EQ(a.column_text(0), "Old ISA");
    EXPECT_EQ(a.column_text(1), "kept");
    EXPECT_TRUE(a.is_null(2));
    EXPECT_TRUE(a.is_null(3));
    // An old account becomes liquid, with 1, while the other two added columns stay NULL.
    EXPECT_EQ(a.column_int(4), 1);
    EXPECT_FALSE(a.step());
    Stmt h(db, "SELECT symbol, avg_price, units, current_value FROM holdings");
    ASSERT_TRUE(h.step());
    EXPECT_EQ(h.column_text(0), "VWRL");
    EXPECT_EQ(h.column_double(1), 80.5);
    EXPECT_EQ(h.column_double(2), 10.0);
    EXPECT_TRUE(h.is_null(3));
    // The two old tables plus six newly created ones make eight.
    EXPECT_EQ(tables(db).size(), 8u);
  }
}

TEST_F(StoreTest, CascadeAndReferenceChecks) {
  init_db(db_path);
  Db db = store::get_db(db_path);
  auto id = insert_account(db, "Current");
  db.exec("INSERT INTO cashflows (account_id, date, amount) VALUES (1, '2024-01-01', -100)");
  db.exec("INSERT INTO valuations (account_id, date, value) VALUES (1, '2024-01-01', 100)");
  db.exec("INSERT INTO holdings (account_id, avg_price, units) VALUES (1, 1, 1)");
  // The inserts above name account 1 literally, so the test stops here if the account got another
  // id.
  ASSERT_EQ(id, 1);

  // The statement names accounts alone; the child rows go through the cascade. SQLite enforces
  // foreign keys per connection and by default leaves them off, so this also tests how get_db sets
  // up its connections.
  Stmt del(db, "DELETE FROM accounts WHERE id = ?1");
  del.bind(1, id).run();
  for (const char* t : {"cashflows", "valuations", "holdings"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(count(db, t), 0);
  }
  try {
    db.exec("INSERT INTO cashflows (account_id, date, amount) VALUES (99, '2024-01-01', 1)");
    ADD_FAILURE() << "a cash flow of no account was stored";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.kind, store::StoreErrorKind::constraint);
  }
}

TEST_F(StoreTest, IdsAreNeverReused) {
  init_db(db_path);
  Db db = store::get_db(db_path);
  insert_account(db, "a");
  auto b = insert_account(db, "b");
  db.exec("DELETE FROM accounts WHERE id = 2");
  // Id 2 was the highest when it was deleted, and a plain integer key would hand it out again.
  // Here "c" gets 3, and even after the table is emptied "d" must get more than 3.
  EXPECT_GT(insert_account(db, "c"), b);
  db.exec("DELETE FROM accounts");
  EXPECT_GT(insert_account(db, "d"), b + 1);
}

TEST_F(StoreTest, UncommittedWritesAreRolledBackWhenTheConnectionCloses) {
  init_db(db_path);
  {
    // The block ends with the transaction open, so destroying the connection is what discards the
    // row.
    Db db = store::get_db(db_path);
    db.begin();
    insert_account(db, "lost");
  }
  Db db = store::get_db(db_path);
  EXPECT_EQ(count(db, "accounts"), 0);
  db.begin();
  insert_account(db, "kept");
  db.commit();
  // A second connection sees committed rows only, so it can tell a real commit from a write still
  // pending.
  Db other = store::get_db(db_path);
  EXPECT_EQ(count(other, "accounts"), 1);
}

TEST_F(StoreTest, AReadTransactionKeepsItsViewWhileAWriterCommits) {
  init_db(db_path);
  Db reader = store::get_db(db_path);
  reader.begin();
  // This count does more than check for zero: a plain BEGIN in SQLite takes its view at the first
  // read, so without it the reader could later see the new account.
  EXPECT_EQ(count(reader, "accounts"), 0);
  {
    // The writer neither waits for the reader nor fails with a busy error.
    Db writer = store::get_db(db_path);
    writer.begin();
    insert_account(writer, "new");
    writer.commit();
  }
  EXPECT_EQ(count(reader, "accounts"), 0);  // still the state the transaction began with
  reader.commit();
  EXPECT_EQ(count(reader, "accounts"), 1);
}

TEST_F(StoreTest, EveryConnectionSyncsItsCommits) {
  init_db(db_path);
  Db db = store::get_db(db_path);
  Stmt mode(db, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "wal");
  // WAL mode is recorded in the database file, but the synchronous setting belongs to a
  // connection, so it has to be read on one that get_db opened.
  Stmt sync(db, "PRAGMA synchronous");
  ASSERT_TRUE(sync.step());
  EXPECT_EQ(sync.column_int(0), 2);  // FULL
}

TEST_F(StoreTest, EmptyTextIsStoredAsTextNotNull) {
  init_db(db_path);
  Db db = store::get_db(db_path);
  Stmt s(db, "INSERT INTO accounts (name, category, notes) VALUES (?1, 'bank', ?2)");
  // A default string_view has a null data pointer, which SQLite's own text binding would store as
  // NULL. The wrapper must keep it as empty text and leave NULL for the empty optional.
  s.bind(1, std::string_view()).bind(2, std::optional<std::string>()).run();
  Stmt r(db, "SELECT name, notes FROM accounts");
  ASSERT_TRUE(r.step());
  EXPECT_FALSE(r.is_null(0));
  EXPECT_EQ(r.column_text(0), "");
  EXPECT_TRUE(r.is_null(1));
}

TEST_F(StoreTest, NotADatabaseFailsInit) {
  { std::ofstream(db_path) << "this is not an sqlite file, just text that is long enough......"; }
  try {
    // Opening and schema setup both happen in this call, so the error may come from either step.
    init_db(db_path);
    ADD_FAILURE() << "a text file was taken for a database";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.kind, store::StoreErrorKind::corrupt);
  }
}

// A year-month-day date gets its month and day padded to two digits. Text with another order, a
// leading space or a trailing part stays as it is, and so does 2023-02-29, which has the right
// shape but is no real day.
TEST(StoredDate, DatesInFullFormOtherTextUnchanged) {
  struct Row {
    const char* text;
    const char* stored;
  } rows[] = {
      {"2024-3-5", "2024-03-05"}, {"2024-03-05", "2024-03-05"},   {"2024-9-01", "2024-09-01"},
      {"0999-1-1", "0999-01-01"}, {"05/03/2024", "05/03/2024"},   {"2023-02-29", "2023-02-29"},
      {" 2024-3-5", " 2024-3-5"}, {"2024-3-5T10", "2024-3-5T10"}, {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(store::stored_date(r.text), r.stored);
  }
}

// Neither "x" nor "y" exists beforehand, so one call has to make both levels and then the database
// inside.
TEST(StoreInit, CreatesTheDataDirectoryWithItsParents) {
  test_support::TempDir dir;
  auto paths = store::init_store(dir.path / "x" / "y");
  EXPECT_EQ(paths.data_dir, dir.path / "x" / "y");
  EXPECT_TRUE(fs::is_directory(paths.data_dir));
  EXPECT_EQ(paths.db_path, dir.path / "x" / "y" / "finance.db");
  EXPECT_TRUE(fs::exists(paths.db_path));
}

}  // namespace
