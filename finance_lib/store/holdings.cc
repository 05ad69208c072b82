/*
 * Writes and reads holdings rows through prepared statements on the caller's connection. Both
 * inserts share one statement body, and every write passes its buy date through stored_buy_date,
 * so the column holds dates in one sortable form wherever the text can be parsed. The whole-table
 * read groups rows by account and reports values of the wrong type in the same pass.
 */
#include "finance_lib/store/holdings.h"

#include <utility>

namespace store {

namespace {

// Keeps an absent date as NULL; "2024-3-5" becomes "2024-03-05", and text that is not a date
// passes through unchanged.
std::optional<std::string> stored_buy_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return stored_date(*text);
}

}  // namespace

std::int64_t insert_holding(Db& db, std::int64_t account_id, const records::Holding& holding) {
  // The list holds exactly one holding, so the connection's last row id afterwards is that
  // holding's.
  insert_holdings(db, account_id, {holding});
  return db.last_insert_rowid();
}

void insert_holdings(Db& db, std::int64_t account_id,
                     const std::vector<records::Holding>& holdings) {
  Stmt insert(db,
              "INSERT INTO holdings (account_id, symbol, name, avg_price, units, current_value, "
              "buy_date, manual_growth_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const records::Holding& holding : holdings) {
    insert.bind(1, account_id)
        .bind(2, holding.symbol)
        .bind(3, holding.name)
        .bind(4, holding.avg_price)
        .bind(5, holding.units)
        .bind(6, holding.current_value)
        .bind(7, stored_buy_date(holding.buy_date))
        .bind(8, holding.manual_growth_rate)
        .run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
    // second holding would fail without this.
    insert.reset();
  }
}

bool holding_exists(Db& db, std::int64_t holding_id) {
  Stmt stmt(db, "SELECT 1 FROM holdings WHERE id = ?1");
  stmt.bind(1, holding_id);
  return stmt.step();
}

// Every column is written, so an empty optional clears the stored value to NULL instead of leaving
// the old one.
void update_holding(Db& db, std::int64_t holding_id, const records::Holding& holding) {
  Stmt(db,
       "UPDATE holdings SET symbol = ?1, name = ?2, avg_price = ?3, units = ?4, "
       "current_value = ?5, buy_date = ?6, manual_growth_rate = ?7 WHERE id = ?8")
      .bind(1, holding.symbol)
      .bind(2, holding.name)
      .bind(3, holding.avg_price)
      .bind(4, holding.units)
      .bind(5, holding.current_value)
      .bind(6, stored_buy_date(holding.buy_date))
      .bind(7, holding.manual_growth_rate)
      .bind(8, holding_id)
      .run();
}

void delete_holding(Db& db, std::int64_t holding_id) {
  Stmt(db, "DELETE FROM holdings WHERE id = ?1").bind(1, holding_id).run();
}

std::unordered_map<std::int64_t, std::vector<records::Holding>> read_holdings_by_account(
    Db& db, std::vector<NonNumber>& non_numbers) {
  Stmt stmt(db,
            "SELECT account_id, id, symbol, name, avg_price, units, buy_date, "
            "manual_growth_rate, current_value FROM holdings ORDER BY account_id, symbol, id");
  std::unordered_map<std::int64_t, std::vector<records::Holding>> out;
  while (stmt.step()) {
    const std::int64_t account_id = stmt.column_int(0);
    records::Holding h;
    h.id = stmt.column_int(1);
    // The type checks run before the numeric reads below, because SQLite does not define a
    // column's reported type once a read has converted it.
    note_non_number(stmt, 4, "avg_price", h.id, account_id, non_numbers);
    note_non_number(stmt, 5, "units", h.id, account_id, non_numbers);
    note_non_number(stmt, 7, "manual_growth_rate", h.id, account_id, non_numbers);
    note_non_number(stmt, 8, "current_value", h.id, account_id, non_numbers);
    h.symbol = stmt.column_optional_text(2);
    h.name = stmt.column_optional_text(3);
    h.avg_price = stmt.column_double(4);
    h.units = stmt.column_double(5);
    h.buy_date = stmt.column_optional_text(6);
    h.manual_growth_rate = stmt.column_optional_double(7);
    h.current_value = stmt.column_optional_double(8);
    out[account_id].push_back(std::move(h));
  }
  return out;
}

}  // namespace store
