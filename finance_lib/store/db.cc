#include "finance_lib/store/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

#include "finance_lib/common/dates.h"
#include "port/files.h"

namespace store {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// current_value is left out on purpose: the migration adds it, so it is the last column of
// holdings in new and old databases alike.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  ticker TEXT,
  benchmark_ticker TEXT,
  notes TEXT,
  interest_rate REAL,
  monthly_payment REAL,
  liquid INTEGER DEFAULT 1
);
CREATE TABLE IF NOT EXISTS cashflows (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  amount REAL NOT NULL,
  units REAL,
  note TEXT
);
CREATE TABLE IF NOT EXISTS valuations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  value REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS holdings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  symbol TEXT,
  name TEXT,
  avg_price REAL NOT NULL,
  units REAL NOT NULL,
  buy_date TEXT,
  manual_growth_rate REAL
);
CREATE TABLE IF NOT EXISTS snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date TEXT NOT NULL UNIQUE,
  total_value REAL NOT NULL,
  total_debt REAL NOT NULL DEFAULT 0,
  breakdown TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS credit_scores (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date TEXT NOT NULL,
  score REAL NOT NULL,
  bureau TEXT,
  notes TEXT
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE IF NOT EXISTS contributions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  amount REAL NOT NULL,
  notes TEXT
);
)sql";

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

StorePaths init_store(const std::filesystem::path& data_dir) {
  StorePaths paths;
  paths.data_dir = data_dir;
  std::error_code ec;
  bool existed = std::filesystem::is_directory(paths.data_dir, ec);
  std::filesystem::create_directories(paths.data_dir);  // throws with the path on failure
  if (!existed) {
    // A new data directory is the owner's alone; an existing one keeps its permissions.
    port::make_owner_only_dir(paths.data_dir);
  }
  // A folder another user made or can write to, or a link planted in it, would hand them the
  // data: the program does not start on one.
  // Every file the program keeps there: the database with its journals and backups, the PIN's
  // records, the markers.
  static const std::vector<std::string> DATA_NAMES = {
      "finance.db", "pin", "onboarded.json", "tour_seen.json", "sample_data.json", "backups"};
  if (std::string unfit = port::unfit_data_folder(paths.data_dir, DATA_NAMES); !unfit.empty()) {
    throw StoreError(StoreErrorKind::other, unfit);
  }
  paths.db_path = paths.data_dir / "finance.db";
  // SQLite would create the database readable by everyone and give its journal and WAL files
  // the database's mode, so the file is made here, owner-only, before SQLite first opens it.
  // An empty file is an empty database to SQLite.
  port::create_owner_only_file(paths.db_path);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    restrict_to_owner(paths.db_path.string() + suffix);
  }
  return paths;
}

std::string stored_date(std::string_view text) {
  if (auto day = common::try_parse_date(text)) return common::format_date(*day);
  return std::string(text);
}

void restrict_to_owner(const std::filesystem::path& path) { port::restrict_to_owner(path); }

StoreError store_error(int code, const std::string& message) {
  switch (code & 0xFF) {
    case SQLITE_CONSTRAINT: {
      Constraint broken = Constraint::other;
      if (code == SQLITE_CONSTRAINT_NOTNULL) broken = Constraint::not_null;
      if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        broken = Constraint::unique;
      }
      return StoreError(StoreErrorKind::constraint, message, broken);
    }
    case SQLITE_MISMATCH:
      return StoreError(StoreErrorKind::constraint, message, Constraint::other);
    case SQLITE_CANTOPEN:
    case SQLITE_NOTFOUND:
      return StoreError(StoreErrorKind::not_found, message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreError(StoreErrorKind::busy, message);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StoreError(StoreErrorKind::corrupt, message);
    case SQLITE_FULL:
      return StoreError(StoreErrorKind::full, message);
    default:
      return StoreError(StoreErrorKind::other, message);
  }
}

namespace {

// The failure of the last call on `db`, by its result code; an I/O error for want of space is
// `full` too, since SQLite reports a full disk met while syncing, truncating or growing its
// shared-memory file that way, and only the system's code tells it apart.
StoreError connection_error(sqlite3* db, const std::string& message) {
  StoreError error = store_error(sqlite3_extended_errcode(db), message);
  if ((sqlite3_extended_errcode(db) & 0xFF) == SQLITE_IOERR &&
      port::is_disk_full_error(sqlite3_system_errno(db))) {
    error.kind = StoreErrorKind::full;
  }
  return error;
}

}  // namespace

// ---- Db ----

Db::Db(const std::filesystem::path& path) {
  int rc =
      sqlite3_open_v2(port::utf8_path(path).c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw store_error(code, "cannot open " + path.string() + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
  // FULL syncs the log at every commit: a committed write survives a crash of the process and
  // a loss of power. The setting belongs to the connection, so every connection sets it.
  try {
    exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
  } catch (...) {
    // A file that is not a database fails here; the destructor will not run to close it.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Db::Db(Db&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Db::~Db() {
  if (!db_) return;
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

void Db::fail(std::string_view context) const {
  throw connection_error(db_, std::string(context) + ": " + sqlite3_errmsg(db_));
}

void Db::exec(std::string_view sql) {
  char* err = nullptr;
  std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw connection_error(db_, msg);
  }
}

void Db::begin() {
  if (!in_transaction()) exec("BEGIN");
}

void Db::commit() {
  if (in_transaction()) exec("COMMIT");
}

bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Db::changes() const { return sqlite3_changes(db_); }

// ---- Stmt ----

Stmt::Stmt(Db& db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    db.fail("prepare");
  }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail("bind");
  return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail("bind");
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_.fail("bind");
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // An empty view may carry a null pointer, which SQLite would store as NULL, not "".
  const char* data = text.data() ? text.data() : "";
  if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    db_.fail("bind");
  }
  return *this;
}

Stmt& Stmt::bind(int index, const Value& value) {
  return std::visit([&](const auto& v) -> Stmt& { return bind(index, v); }, value);
}

bool Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail("step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

std::string Stmt::column_name(int col) const { return sqlite3_column_name(stmt_, col); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

bool Stmt::is_number_or_null(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_NULL;
}

std::int64_t Stmt::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

double Stmt::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Stmt::column_text(int col) const {
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  int size = sqlite3_column_bytes(stmt_, col);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
              : std::string();
}

std::optional<double> Stmt::column_optional_double(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_double(col);
}

std::optional<std::string> Stmt::column_optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_text(col);
}

Value Stmt::column_value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return column_int(col);
    case SQLITE_FLOAT:
      return column_double(col);
    case SQLITE_NULL:
      return nullptr;
    default:
      return column_text(col);
  }
}

// ---- schema ----

Db get_db(const std::filesystem::path& db_path) { return Db(db_path); }

std::vector<std::string> table_columns(Db& db, std::string_view table) {
  // PRAGMA arguments cannot be bound; the table-valued form takes the name as a parameter.
  Stmt stmt(db, "SELECT name FROM pragma_table_info(?1)");
  stmt.bind(1, table);
  std::vector<std::string> names;
  while (stmt.step()) names.push_back(stmt.column_text(0));
  return names;
}

std::vector<ColumnInfo> table_column_info(Db& db, std::string_view table) {
  Stmt stmt(db, "SELECT name, \"notnull\", dflt_value FROM pragma_table_info(?1)");
  stmt.bind(1, table);
  std::vector<ColumnInfo> columns;
  while (stmt.step()) {
    columns.push_back({stmt.column_text(0), stmt.column_int(1) != 0, !stmt.is_null(2)});
  }
  return columns;
}

namespace {

// The columns older databases lack, each added after the existing ones; rows are never touched.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* sql;
};
constexpr AddedColumn ADDED_COLUMNS[] = {
    {"holdings", "current_value", "ALTER TABLE holdings ADD COLUMN current_value REAL"},
    {"accounts", "interest_rate", "ALTER TABLE accounts ADD COLUMN interest_rate REAL"},
    {"accounts", "monthly_payment", "ALTER TABLE accounts ADD COLUMN monthly_payment REAL"},
    {"accounts", "liquid", "ALTER TABLE accounts ADD COLUMN liquid INTEGER DEFAULT 1"},
};

void _migrate(Db& db) {
  for (const auto& added : ADDED_COLUMNS) {
    if (!contains(table_columns(db, added.table), added.column)) db.exec(added.sql);
  }
  db.commit();
}

}  // namespace

bool needs_migration(Db& db) {
  for (const auto& added : ADDED_COLUMNS) {
    const auto columns = table_columns(db, added.table);
    // A table not made yet is made whole by the schema: nothing to add to it.
    if (!columns.empty() && !contains(columns, added.column)) return true;
  }
  return false;
}

void init_db(Db& db) {
  // A write-ahead log lets readers go on with the last committed state while a long write (an
  // import, a CSV upload) is under way, instead of waiting for it; a crash leaves the store as
  // it was before or after each transaction. The mode is kept in the file. Where the file
  // system cannot share memory between connections SQLite keeps its rollback journal.
  db.exec("PRAGMA journal_mode = WAL");
  db.begin();
  db.exec(SCHEMA);
  db.commit();
  _migrate(db);
}

}  // namespace store
