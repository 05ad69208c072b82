// The UK House Price Index from HM Land Registry's linked-data service, through the same
// `MarketData` as prices: its address, fetch, clock and caches. Every result is kept for the
// run, null included, except the null of a transient failure (kept for TRANSIENT_FAILURE_TTL).
// Nothing here throws.
#pragma once

#include <optional>
#include <string>

#include "finance_lib/market/market_data.h"

namespace market {

// The latest published month. Null on any failure.
std::optional<HpiLatest> get_uk_hpi_latest(MarketData& md);

// The month `month` (YYYY-MM, put into the address unchecked). Null on any failure.
std::optional<HpiMonth> get_uk_hpi_at(MarketData& md, const std::string& month);

// Growth of the index from the same month `years` years before the latest to the latest.
// Null when the latest or the past month is null, the latest date is not YYYY-MM, `years` is
// below 1, or the arithmetic fails.
std::optional<HpiCagr> get_uk_hpi_cagr(MarketData& md, int years = 10);

}  // namespace market
