// Rows whose number columns hold something that is not a number. SQLite keeps a value its
// column's type cannot convert (the text "abc" in a REAL column) as it is, and the readers
// would take it for 0; only a store changed by hand holds such rows, and this finds them so
// that they can be set aside and named instead of valued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finance_lib/store/db.h"

namespace store {

// One value that is not a number in a column that holds numbers.
struct NonNumber {
  std::int64_t id = 0;                     // the row's id
  std::optional<std::int64_t> account_id;  // the owning account, in a table of an account's rows
  std::string column;
  std::string text;  // the value as text (bytes as stored)
};

// Adds the value of column `col` of the row `stmt` stands on to `out` when it is neither null
// nor a number; `column` names it. The whole-table readers call it as they read, so the
// dashboard's check costs no scan of its own.
void note_non_number(const Stmt& stmt, int col, std::string_view column, std::int64_t id,
                     std::optional<std::int64_t> account_id, std::vector<NonNumber>& out);

// The values of `table` that are neither null nor a number, by row id.
// `table` is one of "accounts", "holdings", "cashflows", "valuations" and "snapshots"; any
// other has no number columns checked and gives none.
std::vector<NonNumber> read_non_numbers(Db& db, std::string_view table);

}  // namespace store
