// The store's eight tables as a whole, for moving everything to another machine or starting
// over: every row of a table with its values as stored, every row deleted, and rows written
// column by column. Every function takes an open connection and leaves the transaction to its
// caller. What an export document looks like, and which of its records become which rows, is
// the portfolio layer's (finance_lib/portfolio/data_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finance_lib/store/db.h"

namespace store {

// The tables in export order, which is also the order of the deletes in delete_all_rows.
inline constexpr const char* ALL_TABLES[] = {"accounts", "cashflows",    "valuations",
                                             "holdings", "snapshots",    "credit_scores",
                                             "settings", "contributions"};
// Tables whose rows belong to an account through account_id.
inline constexpr const char* ACCOUNT_CHILD_TABLES[] = {"cashflows", "valuations", "holdings"};
// The columns that hold dates, as (table, column): text written to them that reads as a date
// is stored in full form (stored_date).
inline constexpr std::pair<const char*, const char*> DATE_COLUMNS[] = {{"cashflows", "date"},
                                                                       {"valuations", "date"},
                                                                       {"holdings", "buy_date"},
                                                                       {"snapshots", "date"},
                                                                       {"credit_scores", "date"}};
// Whether (table, column) is one of DATE_COLUMNS.
bool is_date_column(std::string_view table, std::string_view column);

// Every row of a table, every column in the table's order, in ascending row id.
struct TableRows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};
// `table` must be one of ALL_TABLES.
TableRows read_table(Db& db, std::string_view table);

// Deletes every row of every table. Id counters are kept, so later rows are numbered above
// every id given out before.
void delete_all_rows(Db& db);

// Inserts rows into one table, naming the columns once; values are always bound, never written
// into SQL. `table` must be one of ALL_TABLES and each column one of its own (table_columns):
// the names are quoted, not checked. With `replace_existing`, a row whose key is taken replaces
// the row that had it.
class RowWriter {
 public:
  RowWriter(Db& db, std::string_view table, const std::vector<std::string>& columns,
            bool replace_existing = false);
  // Inserts one row, a value per column in order, and gives its id. Throws StoreError (kind
  // constraint) for a value the table refuses.
  std::int64_t insert(const std::vector<Value>& values);

 private:
  Db& db_;
  Stmt insert_;
};

namespace detail {

// An SQL identifier in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name);

}  // namespace detail

}  // namespace store
