/*
 * Turns a broker's CSV text into holdings, whether it lists positions or buy and sell
 * transactions. The header is read first, and the columns come from the caller's checked choice or
 * from matching names; when no choice is given, a transaction ledger is looked for before a
 * holdings table. A ledger goes whole to the transaction reader. A table is read twice with one
 * cursor: the first pass settles how dates and numbers are written, and the second builds holdings
 * with those readings. Unreadable rows become messages in the result, while an unusable column
 * choice is thrown as a refusal.
 */
#include "finance_lib/csv_import/holdings_csv.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "finance_lib/common/text.h"
#include "finance_lib/csv_import/cells_internal.h"
#include "finance_lib/csv_import/csv_reader.h"
#include "finance_lib/csv_import/ledger_internal.h"
#include "finance_lib/csv_import/readings_internal.h"

namespace csv_import {

namespace detail {

// Entry order must follow `Field`, because code below uses a field's number as its index here.
// Names are written as _norm_header gives them, so "Avg. Price" in a file is matched as
// "avg_price"; an entry with capitals or spaces could never match.
const std::vector<Synonyms> HOLDING_COLUMN_SYNONYMS = {
    {"symbol", {"instrument", "stock", "symbol", "ticker"}},
    {"name", {"company", "description", "name", "security", "title"}},
    {"avg_price",
     {"average_price", "avg_cost", "avg_price", "buy_price", "cost", "cost_per_share", "price",
      "price_paid"}},
    // A column headed "Amount" holds the number of units, not money.
    {"units", {"amount", "qty", "quantity", "shares", "units"}},
    {"buy_date", {"buy_date", "date", "date_acquired", "purchase_date", "trade_date"}},
    {"current_value", {"current_value", "market_value", "valuation", "value"}},
};

// Runs parallel to HOLDING_COLUMN_SYNONYMS; fields with no further names keep an empty entry so
// that the indexes stay aligned.
const std::vector<Synonyms> HOLDING_COLUMN_FALLBACKS = {
    {"symbol", {}},
    {"name", {}},
    {"avg_price", {"average_cost_basis", "cost_basis_per_share", "costbasisprice"}},
    {"units", {"position"}},
    {"buy_date", {}},
    {"current_value", {"positionvalue"}},
};

// Normalised headers of columns that hold a whole position's cost, which has to be divided by the
// units before it can serve as an average price.
const std::vector<std::string_view> TOTAL_COST_NAMES = {"cost_basis", "cost_basis_total"};

}  // namespace detail

namespace {

// The values index both synonym tables and the `column` array in parse_file, so a new field needs
// an entry at the same place in each table, before FIELD_COUNT.
enum Field : size_t { SYMBOL, NAME, AVG_PRICE, UNITS, BUY_DATE, CURRENT_VALUE, FIELD_COUNT };

// A missing cell and a blank one both give null, so callers need just one test for "nothing
// there".
std::optional<std::string> trimmed_text(std::optional<std::string_view> cell) {
  if (!cell) return std::nullopt;
  std::string_view text = common::trim_white_space(*cell, common::WhiteSpace::unicode);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

namespace detail {

// A text never has more characters than bytes, so one that fits by its byte count is accepted
// without counting.
bool too_long(std::string_view text, size_t most) {
  if (text.size() <= most) return false;
  // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
           // Continuation bytes have 10 as their top two bits. "é" is the bytes C3 A9: C3 is
           // counted and A9 is not, giving one character.
           return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
         })) > most;
}

}  // namespace detail

// Gives a pointer into `map`, good only while the map lives and is not changed. If a key occurs
// twice, the first entry is the one found.
const std::string* find_column(const ColumnMap& map, std::string_view field) {
  for (const auto& [key, column] : map) {
    if (key == field) return &column;
  }
  return nullptr;
}

namespace {

// This order is also the order in which checked_choice lists a ledger's columns.
constexpr std::string_view LEDGER_KEYS[] = {"direction", "ticker", "title",    "quantity",
                                            "date",      "price",  "row_type", "dividend_quantity"};
constexpr std::string_view LEDGER_REQUIRED[] = {"direction", "ticker", "quantity", "price", "date"};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

bool is_ledger_key(std::string_view key) {
  return std::find(std::begin(LEDGER_KEYS), std::end(LEDGER_KEYS), key) != std::end(LEDGER_KEYS);
}

// The index found is used directly as a `Field`, which relies on the synonym table being in enum
// order.
std::optional<size_t> table_field(std::string_view key) {
  for (size_t f = 0; f < FIELD_COUNT; ++f) {
    if (key == detail::HOLDING_COLUMN_SYNONYMS[f].field) return f;
  }
  return std::nullopt;
}

// A choice of columns that cannot be used with the file, as the user reads it.
common::Refusal column_choice(const std::string& message) {
  return common::Refusal(common::RefusalKind::column_choice, message, "columns");
}

// The user's choice checked against the file's header and put in the order detection would
// give: ledger keys in LEDGER_KEYS order, table fields in field order.
ColumnMap checked_choice(const ColumnMap& chosen, const std::vector<std::string>& fieldnames,
                         bool& ledger) {
  // The two key sets are tracked separately because a choice must belong wholly to one kind of
  // file; the kind is then inferred from the keys alone.
  bool any_ledger = false, any_table = false;
  for (const auto& [key, column] : chosen) {
    if (is_ledger_key(key)) {
      any_ledger = true;
    } else if (table_field(key)) {
      any_table = true;
    } else {
      throw column_choice("Unknown field \"" + key + "\" in the chosen columns.");
    }
    // Columns are compared with the header exactly as written, not normalised, so "price" does not
    // select a column headed "Price".
    if (std::find(fieldnames.begin(), fieldnames.end(), column) == fieldnames.end()) {
      throw column_choice("The file has no column \"" + column + "\" (chosen for " + key +
                          "). Its columns are: " + joined(fieldnames));
    }
  }
  if (any_ledger && any_table) {
    throw column_choice(
        "The chosen columns mix a holdings table's fields with a transaction ledger's.");
  }
  // An empty choice counts as a table here and is then refused below for lacking avg_price.
  ledger = any_ledger;
  ColumnMap ordered;
  // Optional keys that were not chosen are passed over. A key given twice is kept once, with its
  // first column.
  auto take = [&](std::string_view key) {
    if (const std::string* column = find_column(chosen, key)) {
      ordered.emplace_back(std::string(key), *column);
    }
  };
  if (ledger) {
    for (std::string_view key : LEDGER_REQUIRED) {
      if (!find_column(chosen, key)) {
        throw column_choice("Choose a column for " + std::string(key) + ".");
      }
    }
    for (std::string_view key : LEDGER_KEYS) take(key);
  } else {
    for (std::string_view key : {"avg_price", "units"}) {
      if (!find_column(chosen, key)) {
        throw column_choice("Choose a column for " + std::string(key) + ".");
      }
    }
    // Either one is enough to identify a holding, matching the test made on each row in
    // parse_file.
    if (!find_column(chosen, "symbol") && !find_column(chosen, "name")) {
      throw column_choice("Choose a column for symbol or name.");
    }
    for (const auto& synonyms : detail::HOLDING_COLUMN_SYNONYMS) take(synonyms.field);
  }
  return ordered;
}

ParseResult parse_file(std::string_view text, const ColumnMap* chosen,
                       const std::optional<PriceConversion>& conversion) {
  ParseResult result;
  // Also used when there are names but no data rows, so a lone header gets the same message as an
  // empty file.
  auto no_header = [&] {
    result.messages.emplace_back("No header row found in file.");
    return result;
  };
  CsvCursor records;
  records.text = text;
  std::vector<std::string> fieldnames;
  std::vector<size_t> field_columns;
  read_header(records, fieldnames, field_columns);
  std::optional<ColumnMap> ledger;
  ColumnMap table_choice;
  // The choice is checked before the empty-header test, so any choice made for a file without
  // names is thrown as a refusal rather than reported as a message.
  if (chosen) {
    bool is_ledger = false;
    ColumnMap checked = checked_choice(*chosen, fieldnames, is_ledger);
    (is_ledger ? ledger.emplace() : table_choice) = std::move(checked);
  }
  if (fieldnames.empty()) return no_header();

  // A ledger is netted as it is read, so its rows are never held all at once.
  if (!chosen) ledger = _detect_transaction_columns(fieldnames);
  if (ledger) {
    size_t row_count = 0;
    LedgerPositions positions =
        _parse_transactions(records, fieldnames, field_columns, *ledger, row_count, conversion);
    if (row_count == 0) return no_header();
    result.holdings = std::move(positions.holdings);
    result.messages = std::move(positions.notes);
    result.messages_not_kept = positions.notes_not_kept;
    if (result.holdings.empty()) {
      result.messages.emplace_back(
          "Found what looks like a transaction history, but no open positions came out of it.");
    }
    result.matched_columns = std::move(*ledger);
    result.readings = positions.readings;
    return result;
  }

  // The records are read in two passes, neither keeping them (a table of the file would cost
  // about twice its size): the first gathers the evidence for how dates and numbers are
  // written, the second makes the holdings.
  const size_t data_start = records.pos;
  // Holds views of the current record and is refilled by each read_record call; the `cell` lambda
  // below reads from it.
  std::vector<std::string_view> cells;
  {
    // Looks for a first data row on a copy, leaving `records` where it was. Views left in `cells`
    // may point into the copy's buffer, so they must not be used after this block.
    CsvCursor probe = records;
    if (!read_record(probe, cells)) return no_header();
  }
  auto field_index = [&](std::string_view name) -> std::optional<size_t> {
    auto it = std::find(fieldnames.begin(), fieldnames.end(), name);
    if (it == fieldnames.end()) return std::nullopt;
    return static_cast<size_t>(it - fieldnames.begin());
  };

  // The first column in file order that a field's synonyms select wins it.
  std::array<std::optional<size_t>, FIELD_COUNT> column{};
  // The dereference is sound because checked_choice lets only table fields into `table_choice`.
  for (const auto& [field, name] : table_choice) {
    column[*table_field(field)] = field_index(name);
  }
  if (chosen) result.matched_columns = table_choice;
  std::vector<std::string> norm;
  for (const auto& name : fieldnames) norm.push_back(_norm_header(name));
  // Can be run repeatedly: a field that already has a column keeps it. With a user's choice the
  // loop does nothing, so optional fields left out of the choice stay without a column.
  auto map_columns = [&](const std::vector<detail::Synonyms>& synonyms) {
    for (size_t i = 0; i < norm.size() && !chosen; ++i) {
      for (size_t f = 0; f < FIELD_COUNT; ++f) {
        const auto& names = synonyms[f].names;
        if (!column[f] && std::find(names.begin(), names.end(), norm[i]) != names.end()) {
          column[f] = i;
          result.matched_columns.emplace_back(synonyms[f].field, fieldnames[i]);
        }
      }
    }
  };
  map_columns(detail::HOLDING_COLUMN_SYNONYMS);
  // Other brokers' names only for fields still without a column, so a file that has one of the
  // usual names reads as it always has.
  map_columns(detail::HOLDING_COLUMN_FALLBACKS);
  // Positions files that carry each position's total cost beside a bare "Price" give the market
  // price there, not the price paid: the average price is then the total cost over the units.
  std::optional<size_t> total_cost;
  // A header that names a per-unit cost, such as "avg_cost", is trusted over a total; just a
  // missing column or a bare "price" gives way.
  if (!chosen && (!column[AVG_PRICE] || norm[*column[AVG_PRICE]] == "price")) {
    for (size_t i = 0; i < norm.size() && !total_cost; ++i) {
      const auto& names = detail::TOTAL_COST_NAMES;
      if (std::find(names.begin(), names.end(), norm[i]) != names.end()) total_cost = i;
    }
  }
  // The reported match is changed too, so the caller sees the column the average price really came
  // from.
  if (total_cost) {
    auto it = std::find_if(result.matched_columns.begin(), result.matched_columns.end(),
                           [](const auto& entry) { return entry.first == "avg_price"; });
    if (it != result.matched_columns.end()) {
      it->second = fieldnames[*total_cost];
    } else {
      result.matched_columns.emplace_back("avg_price", fieldnames[*total_cost]);
    }
    // From here on, AVG_PRICE cells hold totals until the row loop divides them by the units.
    column[AVG_PRICE] = total_cost;
  }
  // Reached only with detected columns, since a checked choice has both.
  if (!column[AVG_PRICE] || !column[UNITS]) {
    result.messages.push_back(
        "Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns "
        "found: " +
        joined(fieldnames));
    return result;
  }

  // The cell of the current record under field index `f`'s column.
  auto cell = [&](Field f) -> std::optional<std::string_view> {
    // Two lookups: `column` gives an index into the distinct names, and `field_columns` turns that
    // into a position in the record. With the header "Symbol,Price,Price", the name Price has
    // index 1 but is read from position 2. A row too short to reach the position gives null.
    if (!column[f]) return std::nullopt;
    const size_t at = field_columns[*column[f]];
    if (at >= cells.size()) return std::nullopt;
    return cells[at];
  };
  // Keeps the message list bounded for a file full of bad rows; the overflow is still counted.
  auto note = [&](std::string message) {
    if (result.messages.size() < MAX_PARSED_MESSAGES) {
      result.messages.push_back(std::move(message));
    } else {
      ++result.messages_not_kept;
    }
  };

  // Every cell of the date and number columns is evidence for how the file was written.
  ReadingEvidence evidence;
  // Rewinding `pos` is enough to start again, because the separator settled by read_header stays
  // in the cursor.
  records.pos = data_start;
  while (read_record(records, cells)) {
    evidence.see_date(cell(BUY_DATE));
    for (Field f : {AVG_PRICE, UNITS, CURRENT_VALUE}) evidence.see_number(cell(f));
  }
  const Readings readings = result.readings = evidence.decide();

  records.pos = data_start;
  // `r` advances for skipped records too, so r + 2 stays the row number with the header as row 1:
  // the first data record is row 2. Empty lines are not counted.
  for (size_t r = 0; read_record(records, cells); ++r) {
    // Tested after a record has been read, so a file that ends exactly at the cap is not marked as
    // cut short.
    if (result.holdings.size() >= MAX_PARSED_HOLDINGS) {
      result.stopped_at_cap = true;
      break;
    }
    auto avg_price = read_number(cell(AVG_PRICE), readings);
    auto units = read_number(cell(UNITS), readings);
    if (total_cost && avg_price && units) {
      // A total of 1500 over 10 units gives 150. Zero units leave no price, and the row is then
      // skipped with a note.
      avg_price = *units != 0 ? std::optional<double>(*avg_price / *units) : std::nullopt;
      // A large total over a tiny number of units can overflow to infinity, which is treated as
      // unreadable.
      if (avg_price && !std::isfinite(*avg_price)) avg_price.reset();
    }
    if (!avg_price || !units) {
      note("Row " + std::to_string(r + 2) +
           ": couldn't read a valid avg price and units — skipped.");
      continue;
    }
    records::Holding h;
    h.symbol = trimmed_text(cell(SYMBOL));
    h.name = trimmed_text(cell(NAME));
    if (!h.symbol && !h.name) {
      note("Row " + std::to_string(r + 2) + ": no symbol or name — skipped.");
      continue;
    }
    if ((h.symbol && detail::too_long(*h.symbol, MAX_SYMBOL_CHARS)) ||
        (h.name && detail::too_long(*h.name, MAX_NAME_CHARS))) {
      note("Row " + std::to_string(r + 2) +
           ": a symbol longer than 200 characters or a name "
           "longer than 2,000 — skipped.");
      continue;
    }
    h.avg_price = *avg_price;
    h.units = *units;
    // The date and current value are optional: no check follows, so a row is kept whatever these
    // two cells hold.
    h.buy_date = read_date(cell(BUY_DATE), readings);
    h.current_value = read_number(cell(CURRENT_VALUE), readings);
    result.holdings.push_back(std::move(h));
  }
  return result;
}

}  // namespace

// Gives the names in the exact form a column choice is compared with; a repeated name appears
// once.
std::vector<std::string> header_names(std::string_view text) {
  CsvCursor cursor;
  cursor.text = text;
  std::vector<std::string> fieldnames;
  std::vector<size_t> field_columns;
  read_header(cursor, fieldnames, field_columns);
  return fieldnames;
}

// The null pointer asks for detection. `conversion` is applied to ledgers alone; a holdings
// table's prices are kept as read.
ParseResult parse_holdings_csv(std::string_view text,
                               const std::optional<PriceConversion>& conversion) {
  return parse_file(text, nullptr, conversion);
}

// Throws common::Refusal when the choice does not fit the file, before any data row is read.
ParseResult parse_holdings_csv(std::string_view text, const ColumnMap& chosen,
                               const std::optional<PriceConversion>& conversion) {
  return parse_file(text, &chosen, conversion);
}

}  // namespace csv_import
