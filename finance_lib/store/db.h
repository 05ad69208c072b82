// The store: where the data lives, the schema of its eight tables, and the one way every
// other module opens a connection (get_db). Every function of the store takes that open
// connection and leaves its transaction to the caller; a connection is used on one thread and
// nothing here is shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// What kind of failure SQLite reported, from its result code, so that callers decide by kind
// and never by SQLite's wording.
enum class StoreErrorKind {
  constraint,  // a value the schema refuses: a NOT NULL, UNIQUE or type constraint
  not_found,   // the database file cannot be found or opened
  busy,        // another connection held the database past the busy wait
  corrupt,     // the file is not a database, or is damaged
  full,        // the disk (or the database's size limit) is full: the write did not happen
  other,       // anything else (an I/O error, a misuse)
};

// Which constraint a `constraint` failure broke.
enum class Constraint { none, not_null, unique, other };

// Any failure reported by SQLite, with SQLite's own message for the log.
struct StoreError : std::runtime_error {
  StoreError(StoreErrorKind error_kind, const std::string& message,
             Constraint broken = Constraint::none)
      : std::runtime_error(message), kind(error_kind), constraint(broken) {}

  StoreErrorKind kind;
  Constraint constraint;
};

// The kind and constraint of SQLite's (extended) result code `code`.
StoreError store_error(int code, const std::string& message);

// Where the store keeps its files. Fixed once at start and never changed.
struct StorePaths {
  std::filesystem::path data_dir;  // holds finance.db and the small marker files
  std::filesystem::path db_path;   // data_dir / "finance.db"
};

// Creates the data directory `data_dir` with all missing parents; a directory it creates is
// owner-only (0700), one that already existed keeps its mode. Creates finance.db owner-only (0600),
// so SQLite's journal and WAL files, which take the database's mode, are too, and tightens an older
// finance.db and its leftover journal files. Throws std::filesystem::filesystem_error when the
// directory cannot be created.
StorePaths init_store(const std::filesystem::path& data_dir);

// A date as the store keeps it: text that reads as a date (common::try_parse_date, which takes
// months and days of one digit too) in its full form "YYYY-MM-DD", so that every reader can
// order dates as text; any other text unchanged. Every writer of a date column passes its text
// through this.
std::string stored_date(std::string_view text);

// Makes the file at `path`, when it exists, readable and writable by its owner only: of its
// mode, at most the owner's read and write bits remain. Where the system or the file system
// does not allow it, nothing changes; never throws.
void restrict_to_owner(const std::filesystem::path& path);

// One SQL value as SQLite holds it.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Db;

// A prepared statement. Every value is bound as a parameter; text is never spliced into SQL.
class Stmt {
 public:
  Stmt(Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Binds parameters by 1-based position.
  Stmt& bind(int index, std::nullptr_t);
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const Value& value);
  template <class T>
  Stmt& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Steps once: true when a row is ready to read, false when the statement is done.
  bool step();
  // Runs the statement to completion, ignoring any rows.
  void run();
  void reset();

  int column_count() const;
  std::string column_name(int col) const;
  bool is_null(int col) const;
  // Whether the value is an integer, a real or null: what a number column should hold.
  bool is_number_or_null(int col) const;
  std::int64_t column_int(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::optional<double> column_optional_double(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  Value column_value(int col) const;

 private:
  Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open connection with foreign keys on, a 5-second busy wait and every commit synced to
// disk. Writers call begin() before their first write and commit() at the end; a transaction
// still open when the connection closes is rolled back, so a failure half-way through leaves
// nothing behind. Readers that need several statements to agree wrap them in begin() and
// commit() too: the statements then see one committed state.
class Db {
 public:
  explicit Db(const std::filesystem::path& path);
  ~Db();
  Db(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  Db& operator=(Db&&) = delete;

  // Runs one or more statements without parameters (schema and pragmas only).
  void exec(std::string_view sql);
  // Opens a transaction unless one is open; writes open one implicitly through this.
  void begin();
  void commit();
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* handle() { return db_; }

  [[noreturn]] void fail(std::string_view context) const;

 private:
  sqlite3* db_ = nullptr;
};

// A new connection to the store's database.
Db get_db(const std::filesystem::path& db_path);

// Puts the file in write-ahead-log mode, creates missing tables, then applies the additive
// migrations, each committed. Safe to run at every start.
void init_db(Db& db);

// Whether init_db would change an existing table (a column added by a newer version).
bool needs_migration(Db& db);

// Column names of `table`, in stored order.
std::vector<std::string> table_columns(Db& db, std::string_view table);

// One column of a table as the schema declares it.
struct ColumnInfo {
  std::string name;
  bool not_null = false;
  bool has_default = false;
};
// The columns of `table`, in stored order.
std::vector<ColumnInfo> table_column_info(Db& db, std::string_view table);

}  // namespace store
