/*
 * Rows with text or bytes in number columns are stored, and two ways of finding them are compared:
 * the grouped readers, which note them along the way, and the scan of one table. Both must give
 * the same list in the same order. SQLite makes this possible because a column's type does not
 * stop it from holding text that cannot be converted.
 */
#include "finance_lib/store/non_numbers.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/valuations.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

// Each find becomes "id/account column=text", with -1 standing for a missing account id.
std::vector<std::string> described(const std::vector<store::NonNumber>& found) {
  std::vector<std::string> out;
  for (const auto& n : found) {
    out.push_back(std::to_string(n.id) + "/" + std::to_string(n.account_id.value_or(-1)) + " " +
                  n.column + "=" + n.text);
  }
  return out;
}

// The whole-table readers note each cell that is not a number as they read it, as the
// separate scan of a table does: text and bytes are noted, numbers and nulls are not.
TEST(NonNumbers, ReadersNoteWhatTheScanFinds) {
  struct Case {
    const char* table;
    const char* rows;
    std::function<void(store::Db&, std::vector<store::NonNumber>&)> read;
    std::vector<std::string> want;
  };
  // The bytes 00 and ff need a string of explicit length: "2/2 units=" is 10 characters and the
  // two bytes make 12, whereas a plain literal would end at the zero byte. "1,000" stays text
  // because the comma keeps SQLite from converting it.
  const std::vector<Case> cases = {
      {"cashflows",
       "INSERT INTO cashflows (account_id, date, amount, units) VALUES "
       "(1, '2024-01-01', 10, NULL), (2, '2024-01-02', 'ten', x'00ff'), (1, '2024-01-03', 5, 1.5)",
       [](store::Db& db, auto& found) { store::read_cashflows_by_account(db, found); },
       {"2/2 amount=ten", std::string("2/2 units=\0\xff", 12)}},
      {"valuations",
       "INSERT INTO valuations (account_id, date, value) VALUES "
       "(1, '2024-01-01', 100), (1, '2024-02-01', '1,000'), (2, '2024-03-01', 3)",
       [](store::Db& db, auto& found) { store::read_valuations_by_account(db, found); },
       {"2/1 value=1,000"}},
      {"holdings",
       "INSERT INTO holdings (account_id, symbol, avg_price, units, manual_growth_rate, "
       "current_value) VALUES (1, 'A', 1, 2, NULL, NULL), (2, 'B', 'abc', 2, 'fast', 3)",
       [](store::Db& db, auto& found) { store::read_holdings_by_account(db, found); },
       {"2/2 avg_price=abc", "2/2 manual_growth_rate=fast"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // A new store for each table keeps the literal account and row ids valid.
    TempStore s;
    s.exec("INSERT INTO accounts (name, category) VALUES ('A', 'investment'), ('B', 'bank')");
    s.exec(c.rows);
    store::Db db = store::get_db(s.db);
    std::vector<store::NonNumber> found;
    c.read(db, found);
    EXPECT_EQ(described(found), c.want);
    // The scan reads the same store after the reader did, so it also shows that reading left the
    // odd cells as they were.
    EXPECT_EQ(described(store::read_non_numbers(db, c.table)), c.want);
  }
}

}  // namespace
