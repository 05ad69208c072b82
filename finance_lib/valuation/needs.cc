/*
 * Walks the accounts and their records to collect what valuation will look up, without pricing
 * anything itself. Its branches on category have to match the lookups made when valuing, or a
 * figure would come back null for want of being asked for.
 */
#include "finance_lib/valuation/needs.h"

#include <optional>
#include <string>

#include "finance_lib/common/dates.h"

namespace valuation {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

quotes::Needs needs_of(const std::vector<records::Account>& accounts, const RecordsById& records,
                       const Conversion& conversion) {
  quotes::Needs out;
  if (conversion.enabled) out.convert_into = conversion.display_currency;
  for (const auto& row : accounts) {
    auto it = records.find(row.id);
    if (it == records.end()) continue;
    const AccountRecords& r = it->second;
    if (row.category == "investment") {
      for (const auto& h : r.holdings) {
        // The subscript alone is the request: it adds the symbol with default needs and leaves an
        // existing entry, such as a benchmark's, unchanged.
        if (has_text(h.symbol)) out.symbols[*h.symbol];
      }
      continue;
    }
    // Only an account with a valuation is set beside the index or rolled forward.
    if (r.valuations.empty()) continue;
    if (row.category == "house") {
      out.house_index = true;
      if (auto first = common::try_parse_date(r.valuations.front().date)) {
        out.hpi_months.insert(detail::month_of(*first));
      }
    } else if (row.category == "pension" && has_text(row.benchmark_ticker)) {
      quotes::SymbolNeeds& needs = out.symbols[*row.benchmark_ticker];
      needs.benchmark = true;
      // Days gather in one entry when several pensions share a benchmark.
      if (auto last = common::try_parse_date(r.valuations.back().date)) needs.days.insert(*last);
    }
  }
  return out;
}

}  // namespace valuation
