// Broker CSV exports turned into holdings ready to insert. A file is either a table of current
// holdings (one row per position) or a ledger of buy and sell orders, which is netted into
// positions (see ledger_internal.h). Nothing here touches the store or the network, and no input
// text makes it fail: every problem becomes a message for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finance_lib/common/refusal.h"
#include "finance_lib/records/records.h"

namespace csv_import {

// Which column was used for which field: (field, header text as written in the file), in the
// order the entries were found.
using ColumnMap = std::vector<std::pair<std::string, std::string>>;

// The column chosen for `field`, if any.
const std::string* find_column(const ColumnMap& map, std::string_view field);

// How a file's dates and numbers were read, decided once for the whole file from its cells.
struct Readings {
  bool month_first = false;    // slash dates month first (12/25/2024); otherwise day first
  bool decimal_comma = false;  // "," the decimal point, "." and spaces group thousands
};

// What a file gave: holdings in file order (ticker order for a ledger), messages for the user
// in the order they arose, and the columns used.
// A table is read up to MAX_PARSED_HOLDINGS holdings, one past what one upload takes, so a
// caller can tell a file too large: its rows past that are not read at all. At most
// MAX_PARSED_MESSAGES messages are kept; the rest are only counted. So a file's result holds a
// bounded amount whatever its size.
inline constexpr size_t MAX_PARSED_HOLDINGS = 10'001;
inline constexpr size_t MAX_PARSED_MESSAGES = 1'000;
// The longest symbol (as a request body's text member) and name (brokers' security names run
// long) a holding takes, in characters: a row, or a ledger's security, with a longer one is
// skipped with a message.
inline constexpr size_t MAX_SYMBOL_CHARS = 200;
inline constexpr size_t MAX_NAME_CHARS = 2'000;

struct ParseResult {
  // Each with a symbol or a name (or both), trimmed; the average price paid per unit; the
  // broker's value of the whole position when the file gives one; no id and no growth rate.
  std::vector<records::Holding> holdings;
  std::vector<std::string> messages;
  size_t messages_not_kept = 0;  // messages past MAX_PARSED_MESSAGES, counted only
  bool stopped_at_cap = false;   // rows past MAX_PARSED_HOLDINGS holdings were not read
  ColumnMap matched_columns;
  Readings readings;
};

// Prices converted into the display currency `currency` where a ledger gives each trade's
// price currency and exchange rate. Without one, every price is kept as written.
struct PriceConversion {
  std::string currency;
};

// Reads the whole file's text: as a ledger when its header looks like one, otherwise as a
// holdings table. Rows that cannot be used are skipped with a message naming their row number.
ParseResult parse_holdings_csv(std::string_view text,
                               const std::optional<PriceConversion>& conversion = {});

// The header row's names as written, in file order, each once: what columns can be chosen from.
std::vector<std::string> header_names(std::string_view text);

// The same, with the columns the user chose in place of detecting them: either holdings-table
// fields (symbol, name, avg_price, units, buy_date, current_value; avg_price, units and symbol
// or name required) or ledger keys (direction, ticker, quantity, price, date required; title,
// row_type, dividend_quantity), each naming a column as written in the header. Throws
// common::Refusal (column_choice, field "columns", the message for the user) for an unknown
// field, a mix of the two kinds, a missing required field or a column the file does not have.
ParseResult parse_holdings_csv(std::string_view text, const ColumnMap& chosen,
                               const std::optional<PriceConversion>& conversion = {});

namespace detail {

struct Synonyms {
  const char* field;
  std::vector<std::string_view> names;  // normalised header names that select the field
};

// The holdings-table fields in the order they are matched, each with the normalised header
// names that select it. No name selects two fields.
extern const std::vector<Synonyms> HOLDING_COLUMN_SYNONYMS;
// Further names, in the same field order, tried only for fields that none of the names above
// found a column for. No name is in two sets of either table.
extern const std::vector<Synonyms> HOLDING_COLUMN_FALLBACKS;
// Normalised names of a column holding each position's total cost. When the file has no
// average-price column, or only one named plain "price", the average price is that total over
// the units.
extern const std::vector<std::string_view> TOTAL_COST_NAMES;

}  // namespace detail

}  // namespace csv_import
