// libFuzzer target for the CSV importer: any bytes must read without a crash, a sanitizer
// report or a hang, and what comes out must keep the reader's promises.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(csv_import::parse_holdings_csv(text));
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
    } catch (const csv_import::ColumnChoiceError&) {
      __builtin_trap();  // every name comes from the header, so the choice always fits
    }
  }
  return 0;
}
