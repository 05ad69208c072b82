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

void note_non_number(const Stmt& stmt, int col, std::string_view column, std::int64_t id,
                     std::optional<std::int64_t> account_id, std::vector<NonNumber>& out) {
  if (stmt.is_number_or_null(col)) return;
  out.push_back({id, account_id, std::string(column), stmt.column_text(col)});
}

std::vector<NonNumber> read_non_numbers(Db& db, std::string_view table) {
  std::vector<NonNumber> out;
  for (const NumberColumns& t : number_columns()) {
    if (t.table != table) continue;
    // The names come from the table above, never from a caller's text. One scan of the table
    // finds every row with a column that is not a number; the columns are told apart here.
    std::string columns, types, where;
    for (std::string_view column : t.columns) {
      const std::string c(column);
      columns += ", " + c;
      types += ", typeof(" + c + ")";
      where += std::string(where.empty() ? "" : " OR ") + "typeof(" + c +
               ") NOT IN ('integer', 'real', 'null')";
    }
    const std::string sql = "SELECT id, " +
                            std::string(t.account_rows ? "account_id" : "NULL") + columns + types +
                            " FROM " + std::string(t.table) + " WHERE " + where + " ORDER BY id";
    const int count = static_cast<int>(t.columns.size());
    Stmt stmt(db, sql);
    while (stmt.step()) {
      for (int i = 0; i < count; ++i) {
        const std::string type = stmt.column_text(2 + count + i);
        if (type == "integer" || type == "real" || type == "null") continue;
        NonNumber n;
        n.id = stmt.column_int(0);
        if (!stmt.is_null(1)) n.account_id = stmt.column_int(1);
        n.column = std::string(t.columns[static_cast<std::size_t>(i)]);
        n.text = stmt.column_text(2 + i);
        out.push_back(std::move(n));
      }
    }
  }
  return out;
}

}  // namespace store
