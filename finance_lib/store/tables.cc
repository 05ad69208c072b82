/*
 * Reads, empties and fills tables through SQL text built at run time. Only table and column names
 * go into that text, each through quote_identifier, while row values travel as bound parameters.
 * RowWriter builds its INSERT once in the constructor and runs the same prepared statement for
 * every row, and read_table collects a whole table in memory before returning it.
 */
#include "finance_lib/store/tables.h"

#include <algorithm>

namespace store {

namespace {

std::string insert_sql(std::string_view table, const std::vector<std::string>& columns,
                       bool replace_existing) {
  std::string sql = std::string(replace_existing ? "INSERT OR REPLACE INTO " : "INSERT INTO ") +
                    detail::quote_identifier(table);
  // SQLite has no form with an empty column list, so a row with no named columns needs this
  // wording.
  if (columns.empty()) return sql + " DEFAULT VALUES";
  std::string names, params;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      params += ", ";
    }
    names += detail::quote_identifier(columns[i]);
    // Parameters count from 1: columns date and value give ("date", "value") VALUES (?1, ?2).
    params += "?" + std::to_string(i + 1);
  }
  return sql + " (" + names + ") VALUES (" + params + ")";
}

}  // namespace

namespace detail {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace detail

bool is_date_column(std::string_view table, std::string_view column) {
  return std::any_of(std::begin(DATE_COLUMNS), std::end(DATE_COLUMNS),
                     [&](const auto& c) { return table == c.first && column == c.second; });
}

TableRows read_table(Db& db, std::string_view table) {
  TableRows out;
  Stmt stmt(db, "SELECT * FROM " + detail::quote_identifier(table) + " ORDER BY rowid");
  for (int col = 0; col < stmt.column_count(); ++col) out.columns.push_back(stmt.column_name(col));
  while (stmt.step()) {
    std::vector<Value> row;
    row.reserve(out.columns.size());
    for (int col = 0; col < stmt.column_count(); ++col) row.push_back(stmt.column_value(col));
    out.rows.push_back(std::move(row));
  }
  return out;
}

void delete_all_rows(Db& db) {
  // The accounts go first and take their child rows with them.
  for (const char* table : ALL_TABLES) db.exec("DELETE FROM " + detail::quote_identifier(table));
}

RowWriter::RowWriter(Db& db, std::string_view table, const std::vector<std::string>& columns,
                     bool replace_existing)
    : db_(db), insert_(db, insert_sql(table, columns, replace_existing)) {}

std::int64_t RowWriter::insert(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) insert_.bind(static_cast<int>(i) + 1, values[i]);
  insert_.run();
  // The statement must be reset before the next call can bind and run it again. The id is that of
  // the connection's latest insert, so no other insert may come between the run and the read
  // below.
  insert_.reset();
  return db_.last_insert_rowid();
}

}  // namespace store
