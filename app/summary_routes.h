// The dashboard's one request, built by the portfolio layer: the portfolio summary with
// forecasts, today's net-worth snapshot and the change since the previous one, the
// contribution figures and the display currency.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/http.h"
#include "finance_lib/market/market_data.h"

namespace app {

// GET /api/summary: the 18-member dashboard record of the store at `db_path` on `today`.
// Writes (or refreshes) today's snapshot before it reads the change since the last one. A
// stored date that does not parse fails the request before anything is written; a stored
// salary that is not a number counts as none.
void get_summary(const std::filesystem::path& db_path, market::MarketData& md,
                 std::chrono::sys_days today, const Call& call, httplib::Response& res);

}  // namespace app
