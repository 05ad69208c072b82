// libFuzzer target for the CSV importer: any bytes must read without a crash, a sanitizer
// report or a hang, and what comes out must keep the reader's promises.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finance_lib/csv_import/holdings_csv.h"

namespace {

void check(const csv_import::ParseResult& r) {
  for (const auto& h : r.holdings) {
    if (!h.symbol && !h.name) __builtin_trap();
    if (!std::isfinite(h.avg_price) || !std::isfinite(h.units)) __builtin_trap();
    if (h.current_value && !std::isfinite(*h.current_value)) __builtin_trap();
    if (h.buy_date && h.buy_date->size() != 10) __builtin_trap();
  }
  // A file that yields nothing always says why.
  if (r.holdings.empty() && r.messages.empty()) __builtin_trap();
}

bool same(const csv_import::ParseResult& a, const csv_import::ParseResult& b) {
  if (a.holdings.size() != b.holdings.size()) return false;
  for (size_t i = 0; i < a.holdings.size(); ++i) {
    const auto &x = a.holdings[i], &y = b.holdings[i];
    if (x.symbol != y.symbol || x.name != y.name || x.avg_price != y.avg_price ||
        x.units != y.units || x.buy_date != y.buy_date || x.current_value != y.current_value) {
      return false;
    }
  }
  return a.messages == b.messages && a.matched_columns == b.matched_columns &&
         a.readings.month_first == b.readings.month_first &&
         a.readings.decimal_comma == b.readings.decimal_comma;
}

// A file without quotes or semicolons whose header line has a comma reads the same when every
// comma is a semicolon instead, as a spreadsheet writes it where the comma is the decimal point.
void check_semicolons(std::string_view text, const csv_import::ParseResult& as_commas) {
  if (text.find_first_of("\";") != std::string_view::npos) return;
  size_t header_end = text.find_first_of("\r\n");
  if (text.substr(0, header_end).find(',') == std::string_view::npos) return;
  std::string semicolons(text);
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  if (!same(csv_import::parse_holdings_csv(semicolons), as_commas)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  csv_import::ParseResult parsed = csv_import::parse_holdings_csv(text);
  check(parsed);
  check_semicolons(text, parsed);
  // The same file with columns chosen from its own header, as the column picker sends them:
  // the first name for every field of a holdings table, and for every key of a ledger.
  std::vector<std::string> names = csv_import::header_names(text);
  if (names.empty()) return 0;
  csv_import::ColumnMap table, ledger;
  for (const char* field : {"symbol", "avg_price", "units", "buy_date", "current_value"}) {
    table.emplace_back(field, names[size % names.size()]);
  }
  for (const char* key : {"direction", "ticker", "quantity", "price", "date"}) {
    ledger.emplace_back(key, names[(size / 2) % names.size()]);
  }
  for (const auto* chosen : {&table, &ledger}) {
    try {
      check(csv_import::parse_holdings_csv(text, *chosen));
    } catch (const common::Refusal&) {
      __builtin_trap();  // every name comes from the header, so the choice always fits
    }
  }
  return 0;
}
