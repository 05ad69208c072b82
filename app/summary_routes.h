// The dashboard's one request, built by the portfolio layer: the portfolio summary with
// forecasts, today's net-worth snapshot and the change since the previous one, the
// contribution figures, the display currency, the rows that cannot be read and the day's
// backup.
#pragma once

#include <chrono>
#include <mutex>

#include "app/http.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// GET /api/summary: the 21-member dashboard record of the store at `paths` on `today`.
// Writes (or refreshes) today's snapshot before it reads the change since the last one, then
// takes the day's backup at `now` when none was taken today, unless another load holds
// `daily_backup` (taking it meanwhile); a row that cannot be read is named in "unreadable" and
// a backup that fails in "backup_problem", and neither fails the request.
void get_summary(const portfolio::StorePaths& paths, market::MarketData& md,
                 std::chrono::sys_days today, std::chrono::sys_seconds now,
                 std::mutex* daily_backup, const Call& call, httplib::Response& res);

}  // namespace app
