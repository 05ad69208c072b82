// What the page shows when prices could not be had: the market's troubles by kind, the lookups
// still running, and which holdings of the store are valued at cost, and which pensions at
// their last valuation, because of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/market_data.h"

namespace portfolio {

// A holding with a symbol whose price is missing or still coming, and no hand-entered value:
// the dashboard values it at its cost.
struct HoldingAtCost {
  std::int64_t account_id = 0;
  std::int64_t holding_id = 0;
  std::string symbol;  // as typed
};

// A pension with a benchmark whose price is missing or still coming: the dashboard values it at
// its last valuation instead of rolling that forward.
struct PensionAtLastValuation {
  std::int64_t account_id = 0;
  std::string benchmark;  // as typed
};

struct PriceStatus {
  // Its unknown symbols only those a holding or benchmark of the store still uses (and
  // currency pairs): a corrected ticker leaves the list.
  market::MarketStatus market;
  std::vector<HoldingAtCost> at_cost;                     // by account, then holding id
  std::vector<PensionAtLastValuation> at_last_valuation;  // by account
};

// The market's status now, and the holdings of the store at `db_path` it leaves at cost and
// the pensions it leaves at their last valuation. Reads the store in one read transaction;
// asks the network nothing.
PriceStatus price_status(const std::filesystem::path& db_path, market::MarketData& md);

// Forgets the market's failures that may pass (unknown symbols stay), so the next load asks
// again, and gives the status as price_status does.
PriceStatus retry_prices(const std::filesystem::path& db_path, market::MarketData& md);

// {"offline", "rate_limited", "unknown_symbol", "pending", "at_cost": [{"account_id",
// "holding_id", "symbol"}], "at_last_valuation": [{"account_id", "benchmark"}]}.
nlohmann::ordered_json to_json(const PriceStatus& s);

}  // namespace portfolio
