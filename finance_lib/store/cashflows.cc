/*
 * Writes and reads cash flows one SQL statement at a time. Inserts and updates pass the date
 * through stored_date, so that sorting the text also sorts the days. Updates and deletions match
 * on both row id and account id, so an id belonging to another account touches nothing. Both reads
 * build their rows through one helper, but only the whole-table read reports values that are not
 * numbers.
 */
#include "finance_lib/store/cashflows.h"

#include <utility>

namespace store {

namespace {

// The row's columns from `first` on: id, date, amount, units, note.
records::Cashflow cashflow_at(const Stmt& stmt, int first) {
  // `first` is 0 when the id leads the SELECT list and 1 when account_id comes before it; the five
  // columns must stay together in this order.
  records::Cashflow flow;
  flow.id = stmt.column_int(first);
  flow.date = stmt.column_text(first + 1);
  flow.amount = stmt.column_double(first + 2);
  flow.units = stmt.column_optional_double(first + 3);
  flow.note = stmt.column_optional_text(first + 4);
  return flow;
}

}  // namespace

void insert_cashflow(Db& db, std::int64_t account_id, const records::Cashflow& flow) {
  Stmt(db,
       "INSERT INTO cashflows (account_id, date, amount, units, note) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, account_id)
      .bind(2, stored_date(flow.date))
      .bind(3, flow.amount)
      .bind(4, flow.units)
      .bind(5, flow.note)
      .run();
}

bool update_cashflow(Db& db, std::int64_t account_id, std::int64_t cashflow_id,
                     const records::Cashflow& flow) {
  Stmt(db,
       "UPDATE cashflows SET date = ?1, amount = ?2, units = ?3, note = ?4 "
       "WHERE id = ?5 AND account_id = ?6")
      .bind(1, stored_date(flow.date))
      .bind(2, flow.amount)
      .bind(3, flow.units)
      .bind(4, flow.note)
      .bind(5, cashflow_id)
      .bind(6, account_id)
      .run();
  // SQLite counts matched rows, so an update that writes the values already there still returns
  // true.
  return db.changes() > 0;
}

bool delete_cashflow(Db& db, std::int64_t account_id, std::int64_t cashflow_id) {
  Stmt(db, "DELETE FROM cashflows WHERE id = ?1 AND account_id = ?2")
      .bind(1, cashflow_id)
      .bind(2, account_id)
      .run();
  return db.changes() > 0;
}

std::vector<records::Cashflow> read_cashflows(Db& db, std::int64_t account_id) {
  Stmt stmt(db,
            "SELECT id, date, amount, units, note FROM cashflows WHERE account_id = ?1 "
            "ORDER BY date, id");
  stmt.bind(1, account_id);
  std::vector<records::Cashflow> rows;
  while (stmt.step()) rows.push_back(cashflow_at(stmt, 0));
  return rows;
}

std::unordered_map<std::int64_t, std::vector<records::Cashflow>> read_cashflows_by_account(
    Db& db, std::vector<NonNumber>& non_numbers) {
  Stmt stmt(db,
            "SELECT account_id, id, date, amount, units, note FROM cashflows "
            "ORDER BY account_id, date, id");
  // An account without cash flows gets no key, so callers must allow for a missing entry.
  std::unordered_map<std::int64_t, std::vector<records::Cashflow>> out;
  while (stmt.step()) {
    const std::int64_t account_id = stmt.column_int(0);
    const std::int64_t id = stmt.column_int(1);
    // Columns 3 and 4 are the amount and units that cashflow_at reads below as 1 + 2 and 1 + 3; a
    // change to the SELECT list must keep both in step.
    note_non_number(stmt, 3, "amount", id, account_id, non_numbers);
    note_non_number(stmt, 4, "units", id, account_id, non_numbers);
    out[account_id].push_back(cashflow_at(stmt, 1));
  }
  return out;
}

}  // namespace store
