// Test support for the store's tests: a fresh database in a temporary directory, removed with
// everything in it at the end, and one-line readers for assertions.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "finance_lib/store/db.h"
#include "tests/support/temp_dir.h"

namespace store_test {

inline std::chrono::sys_days ymd(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

struct TempStore {
  // First, so it exists before the paths below are taken from it; removed with everything in
  // it at the end.
  test_support::TempDir temp;

  TempStore() : dir(temp.path), db(dir / "finance.db"), conn(store::get_db(db)) {
    store::init_db(conn);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  // Runs statements without parameters, committed at once.
  void exec(std::string_view sql) const {
    store::Db c = store::get_db(db);
    c.exec(sql);
  }

  std::int64_t count(std::string_view table) const {
    return int_of("SELECT COUNT(*) FROM " + std::string(table));
  }

  std::int64_t int_of(const std::string& sql) const {
    store::Db c = store::get_db(db);
    store::Stmt stmt(c, sql);
    if (!stmt.step()) throw std::runtime_error("no row: " + sql);
    return stmt.column_int(0);
  }

  // The first column of the first row as text; "NULL" when it is null, "NO ROW" when absent.
  std::string text_of(const std::string& sql) const {
    store::Db c = store::get_db(db);
    store::Stmt stmt(c, sql);
    if (!stmt.step()) return "NO ROW";
    return stmt.is_null(0) ? "NULL" : stmt.column_text(0);
  }

  std::filesystem::path dir;
  std::filesystem::path db;
  // A connection of the test's own, in autocommit mode unless a test begins a transaction.
  mutable store::Db conn;
};

}  // namespace store_test
