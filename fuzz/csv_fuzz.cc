// libFuzzer target for the CSV importer: any bytes must read without a crash, a sanitizer
// report or a hang, and what comes out must keep the reader's promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "finance_lib/csv_import/holdings_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  csv_import::ParseResult r = csv_import::parse_holdings_csv(text);
  for (const auto& h : r.holdings) {
    if (!h.symbol && !h.name) __builtin_trap();
    if (!std::isfinite(h.avg_price) || !std::isfinite(h.units)) __builtin_trap();
    if (h.current_value && !std::isfinite(*h.current_value)) __builtin_trap();
    if (h.buy_date && h.buy_date->size() != 10) __builtin_trap();
  }
  // A file that yields nothing always says why.
  if (r.holdings.empty() && r.messages.empty()) __builtin_trap();
  return 0;
}
