/*
 * Runs one prepared SQL statement per call against the accounts table. Values are bound to
 * numbered parameters, so names and notes never become part of the SQL text. Reads step through
 * the result and copy columns out by position; writes run once, and where the caller needs an
 * outcome it is then asked of the connection.
 */
#include "finance_lib/store/accounts.h"

#include <utility>

namespace store {

std::vector<records::Account> read_accounts(Db& db) {
  // BINARY collation: byte order, so capitals sort before lower case.
  Stmt stmt(db,
            "SELECT id, name, category, ticker, benchmark_ticker, notes, interest_rate, "
            "monthly_payment, liquid FROM accounts ORDER BY category, name, id");
  std::vector<records::Account> rows;
  while (stmt.step()) {
    records::Account a;
    // Column numbers follow the SELECT list above, so a column added or moved there must be
    // matched here.
    a.id = stmt.column_int(0);
    a.name = stmt.column_text(1);
    a.category = stmt.column_text(2);
    a.ticker = stmt.column_optional_text(3);
    a.benchmark_ticker = stmt.column_optional_text(4);
    a.notes = stmt.column_optional_text(5);
    a.interest_rate = stmt.column_optional_double(6);
    a.monthly_payment = stmt.column_optional_double(7);
    a.liquid = stmt.column_optional_double(8);
    rows.push_back(std::move(a));
  }
  return rows;
}

bool account_exists(Db& db, std::int64_t account_id) {
  Stmt stmt(db, "SELECT 1 FROM accounts WHERE id = ?1");
  stmt.bind(1, account_id);
  return stmt.step();
}

std::optional<std::string> account_category(Db& db, std::int64_t account_id) {
  Stmt stmt(db, "SELECT category FROM accounts WHERE id = ?1");
  stmt.bind(1, account_id);
  if (!stmt.step()) return std::nullopt;
  return stmt.column_text(0);
}

std::int64_t insert_account(Db& db, const records::Account& account) {
  // The id column is left out, so SQLite assigns it. An absent `liquid` is stored as 1, and so is
  // 0.5; only a present 0 gives 0.
  Stmt stmt(db,
            "INSERT INTO accounts (name, category, ticker, benchmark_ticker, notes, "
            "interest_rate, monthly_payment, liquid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  stmt.bind(1, account.name)
      .bind(2, account.category)
      .bind(3, account.ticker)
      .bind(4, account.benchmark_ticker)
      .bind(5, account.notes)
      .bind(6, account.interest_rate)
      .bind(7, account.monthly_payment)
      .bind(8, account.liquid && *account.liquid == 0.0 ? 0 : 1)
      .run();
  // The connection keeps only its latest insert's id, so this must be read before another insert
  // runs.
  return db.last_insert_rowid();
}

void update_debt_terms(Db& db, std::int64_t account_id, const records::DebtTerms& terms) {
  // Both columns are written each time: to change one term, the caller must pass the other's
  // current value too.
  Stmt(db, "UPDATE accounts SET interest_rate = ?1, monthly_payment = ?2 WHERE id = ?3")
      .bind(1, terms.interest_rate)
      .bind(2, terms.monthly_payment)
      .bind(3, account_id)
      .run();
}

void update_liquidity(Db& db, std::int64_t account_id, bool liquid) {
  Stmt(db, "UPDATE accounts SET liquid = ?1 WHERE id = ?2")
      .bind(1, liquid ? 1 : 0)
      .bind(2, account_id)
      .run();
}

void rename_account(Db& db, std::int64_t account_id, const std::string& name) {
  Stmt(db, "UPDATE accounts SET name = ?1 WHERE id = ?2").bind(1, name).bind(2, account_id).run();
}

bool delete_account(Db& db, std::int64_t account_id) {
  Stmt(db, "DELETE FROM accounts WHERE id = ?1").bind(1, account_id).run();
  // Read straight after the DELETE, since a later write would replace the count.
  return db.changes() > 0;
}

}  // namespace store
