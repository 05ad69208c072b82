// Broker ledgers of orders (one row per buy, sell or dividend) netted per ticker, in date order,
// into positions at weighted average cost. Order quantities are seldom adjusted for later stock
// splits; a dividend row's eligible quantity is, so where the two disagree by more than 2 % at
// the dividend's date the units are corrected from the dividend figure, with a note.
// Internal to csv_import: parse_holdings_csv reads ledgers through it; other modules go there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finance_lib/csv_import/csv_reader.h"
#include "finance_lib/csv_import/holdings_csv.h"

namespace csv_import {

// The ledger's columns chosen from the header names (in file order), or null when the file is
// no ledger (no direction, ticker, quantity, price or date column). Keys, in map order:
// direction; ticker, title, quantity, date in file order; price, row_type, dividend_quantity.
// Other brokers' names for a column are tried only when none of the usual names is found. A file
// with an order reference and no direction column has the quantity as its direction: a
// positive quantity is a buy and a negative one a sell.
std::optional<ColumnMap> _detect_transaction_columns(const std::vector<std::string>& fieldnames);

namespace detail {
// Whether `text` has more than `most` characters (UTF-8).
bool too_long(std::string_view text, size_t most);
}  // namespace detail

struct LedgerPositions {
  std::vector<records::Holding> holdings;  // one per open position, in order of first trade
  std::vector<std::string> notes;          // fully sold, corrected and skipped tickers
  size_t notes_not_kept = 0;               // notes past MAX_PARSED_MESSAGES, counted only
  Readings readings;                       // how its dates and numbers were read
};

// Nets the ledger's data rows into positions, reading dates and numbers as the evidence of
// every row's date, quantity and price cells decides (see readings_internal.h). Unreadable rows and
// rows that are neither trades nor dividends are ignored silently. Never fails.
// With a conversion, prices of trades in other currencies are converted with each row's own
// exchange rate (see ledger.cc for the layouts read); orders that give none keep their price,
// with a note.
LedgerPositions _parse_transactions(const CsvTable& rows, const ColumnMap& colmap,
                                    const std::optional<PriceConversion>& conversion = {});

// The same for the data rows still ahead of `records`, read one at a time and not kept, under
// the header `fieldnames` and `field_columns`. `row_count` is set to the number of data rows.
LedgerPositions _parse_transactions(CsvCursor& records, const std::vector<std::string>& fieldnames,
                                    const std::vector<size_t>& field_columns,
                                    const ColumnMap& colmap, size_t& row_count,
                                    const std::optional<PriceConversion>& conversion = {});

}  // namespace csv_import
