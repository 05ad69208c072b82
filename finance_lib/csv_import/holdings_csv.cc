#include "finance_lib/csv_import/holdings_csv.h"

#include <algorithm>
#include <array>

#include "finance_lib/common/text.h"
#include "finance_lib/csv_import/cells_internal.h"
#include "finance_lib/csv_import/csv_reader.h"
#include "finance_lib/csv_import/ledger_internal.h"

namespace csv_import {

namespace detail {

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

}  // namespace detail

namespace {

enum Field : size_t { SYMBOL, NAME, AVG_PRICE, UNITS, BUY_DATE, CURRENT_VALUE, FIELD_COUNT };

std::optional<std::string> trimmed_text(std::optional<std::string_view> cell) {
  if (!cell) return std::nullopt;
  std::string_view text = common::trim_white_space(*cell, common::WhiteSpace::unicode);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

const std::string* find_column(const ColumnMap& map, std::string_view field) {
  for (const auto& [key, column] : map) {
    if (key == field) return &column;
  }
  return nullptr;
}

ParseResult parse_holdings_csv(std::string_view text) {
  ParseResult result;
  auto no_header = [&] {
    result.messages.emplace_back("No header row found in file.");
    return result;
  };
  CsvCursor records;
  records.text = text;
  std::vector<std::string> fieldnames;
  std::vector<size_t> field_columns;
  read_header(records, fieldnames, field_columns);
  if (fieldnames.empty()) return no_header();

  // A ledger is netted as it is read, so its rows are never held all at once.
  if (auto ledger = _detect_transaction_columns(fieldnames)) {
    size_t row_count = 0;
    LedgerPositions positions =
        _parse_transactions(records, fieldnames, field_columns, *ledger, row_count);
    if (row_count == 0) return no_header();
    result.holdings = std::move(positions.holdings);
    result.messages = std::move(positions.notes);
    if (result.holdings.empty()) {
      result.messages.emplace_back(
          "Found what looks like a transaction history, but no open positions came out of it.");
    }
    result.matched_columns = std::move(*ledger);
    return result;
  }

  const CsvTable table = read_csv(text);
  if (table.row_count() == 0) return no_header();

  // The first column in file order that a field's synonyms select wins it.
  std::array<std::optional<size_t>, FIELD_COUNT> column{};
  for (size_t i = 0; i < table.fieldnames.size(); ++i) {
    std::string norm = _norm_header(table.fieldnames[i]);
    for (size_t f = 0; f < FIELD_COUNT; ++f) {
      const auto& names = detail::HOLDING_COLUMN_SYNONYMS[f].names;
      if (!column[f] && std::find(names.begin(), names.end(), norm) != names.end()) {
        column[f] = i;
        result.matched_columns.emplace_back(detail::HOLDING_COLUMN_SYNONYMS[f].field,
                                            table.fieldnames[i]);
      }
    }
  }
  if (!column[AVG_PRICE] || !column[UNITS]) {
    std::string names;
    for (size_t i = 0; i < table.fieldnames.size(); ++i) {
      if (i > 0) names += ", ";
      names += table.fieldnames[i];
    }
    result.messages.push_back(
        "Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns "
        "found: " +
        names);
    return result;
  }

  for (size_t r = 0; r < table.row_count(); ++r) {
    auto cell = [&](Field f) -> std::optional<std::string_view> {
      return column[f] ? table.cell(r, *column[f]) : std::nullopt;
    };
    const std::string row_number = std::to_string(r + 2);
    auto avg_price = _try_parse_number(cell(AVG_PRICE));
    auto units = _try_parse_number(cell(UNITS));
    if (!avg_price || !units) {
      result.messages.push_back("Row " + row_number +
                                ": couldn't read a valid avg price and units — skipped.");
      continue;
    }
    ParsedHolding h;
    h.symbol = trimmed_text(cell(SYMBOL));
    h.name = trimmed_text(cell(NAME));
    if (!h.symbol && !h.name) {
      result.messages.push_back("Row " + row_number + ": no symbol or name — skipped.");
      continue;
    }
    h.avg_price = *avg_price;
    h.units = *units;
    h.buy_date = _try_parse_date(cell(BUY_DATE));
    h.current_value = _try_parse_number(cell(CURRENT_VALUE));
    result.holdings.push_back(std::move(h));
  }
  return result;
}

}  // namespace csv_import
