/*
 * Writes and reads dated account values, one SQL statement per call. The writers pass each date
 * through stored_date, which lets the readers sort dates as text, and the update and delete report
 * whether a row matched. The two readers give the same order within an account, but the bulk one
 * also collects values that are not numbers.
 */
#include "finance_lib/store/valuations.h"

namespace store {

void insert_valuation(Db& db, std::int64_t account_id, const records::Valuation& valuation) {
  Stmt(db, "INSERT INTO valuations (account_id, date, value) VALUES (?1, ?2, ?3)")
      .bind(1, account_id)
      .bind(2, stored_date(valuation.date))
      .bind(3, valuation.value)
      .run();
}

bool update_valuation(Db& db, std::int64_t account_id, std::int64_t valuation_id,
                      const records::Valuation& valuation) {
  // Matching on account_id as well means a valuation id belonging to another account changes
  // nothing and gives false.
  Stmt(db, "UPDATE valuations SET date = ?1, value = ?2 WHERE id = ?3 AND account_id = ?4")
      .bind(1, stored_date(valuation.date))
      .bind(2, valuation.value)
      .bind(3, valuation_id)
      .bind(4, account_id)
      .run();
  // SQLite counts matched rows, so writing the values a row already has still gives true.
  return db.changes() > 0;
}

bool delete_valuation(Db& db, std::int64_t account_id, std::int64_t valuation_id) {
  Stmt(db, "DELETE FROM valuations WHERE id = ?1 AND account_id = ?2")
      .bind(1, valuation_id)
      .bind(2, account_id)
      .run();
  return db.changes() > 0;
}

std::vector<records::Valuation> read_valuations(Db& db, std::int64_t account_id) {
  // The front of the list is the earliest valuation and the back the latest, with the highest id
  // last among rows of one day.
  Stmt stmt(db, "SELECT id, date, value FROM valuations WHERE account_id = ?1 ORDER BY date, id");
  stmt.bind(1, account_id);
  std::vector<records::Valuation> rows;
  while (stmt.step()) {
    rows.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_double(2)});
  }
  return rows;
}

std::unordered_map<std::int64_t, std::vector<records::Valuation>> read_valuations_by_account(
    Db& db, std::vector<NonNumber>& non_numbers) {
  Stmt stmt(db, "SELECT account_id, id, date, value FROM valuations ORDER BY account_id, date, id");
  std::unordered_map<std::int64_t, std::vector<records::Valuation>> out;
  while (stmt.step()) {
    const std::int64_t account_id = stmt.column_int(0);
    const std::int64_t id = stmt.column_int(1);
    note_non_number(stmt, 3, "value", id, account_id, non_numbers);
    // The list is created at an account's first row, so an account without valuations has no key
    // in the map.
    out[account_id].push_back({id, stmt.column_text(2), stmt.column_double(3)});
  }
  return out;
}

}  // namespace store
