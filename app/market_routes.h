// Routes that serve market data and house prices to the front end.
#pragma once

#include <filesystem>

#include "app/http.h"
#include "finance_lib/market/market_data.h"

namespace app {

// GET /api/uk-hpi: {"latest": HpiLatest or null, "cagr_10y": HpiCagr or null}; always 200.
void uk_hpi(market::MarketData& md, const Call& call, httplib::Response& res);

// GET /api/market/status: why prices are missing and which holdings are at cost
// (portfolio::PriceStatus); always 200, asks the network nothing.
void market_status(const std::filesystem::path& db_path, market::MarketData& md, const Call& call,
                   httplib::Response& res);

// POST /api/market/retry: forgets the failures that may pass, so the next load asks again;
// answers the status as GET /api/market/status does.
void market_retry(const std::filesystem::path& db_path, market::MarketData& md, const Call& call,
                  httplib::Response& res);

}  // namespace app
