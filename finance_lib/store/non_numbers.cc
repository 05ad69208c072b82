#include "finance_lib/store/non_numbers.h"

namespace store {

namespace {

// Each table's number columns, and whether its rows belong to an account.
struct NumberColumns {
  std::string_view table;
  bool account_rows;
  std::vector<std::string_view> columns;
};

const std::vector<NumberColumns>& number_columns() {
  static const std::vector<NumberColumns> TABLES = {
      {"accounts", false, {"interest_rate", "monthly_payment", "liquid"}},
      {"holdings", true, {"avg_price", "units", "manual_growth_rate", "current_value"}},
      {"cashflows", true, {"amount", "units"}},
      {"valuations", true, {"value"}},
      {"snapshots", false, {"total_value", "total_debt"}},
  };
  return TABLES;
}

}  // namespace

std::vector<NonNumber> read_non_numbers(Db& db, std::string_view table) {
  std::vector<NonNumber> out;
  for (const NumberColumns& t : number_columns()) {
    if (t.table != table) continue;
    // The names come from the table above, never from a caller's text.
    std::string sql;
    for (std::string_view column : t.columns) {
      if (!sql.empty()) sql += " UNION ALL ";
      std::string c(column);
      sql += "SELECT id, " + std::string(t.account_rows ? "account_id" : "NULL") + ", '" + c +
             "', " + c + " FROM " + std::string(t.table) + " WHERE typeof(" + c +
             ") NOT IN ('integer', 'real', 'null')";
    }
    sql += " ORDER BY 1";
    Stmt stmt(db, sql);
    while (stmt.step()) {
      NonNumber n;
      n.id = stmt.column_int(0);
      if (!stmt.is_null(1)) n.account_id = stmt.column_int(1);
      n.column = stmt.column_text(2);
      n.text = stmt.column_text(3);
      out.push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace store
