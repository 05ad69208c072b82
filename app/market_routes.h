// Routes that serve market data and house prices to the front end.
#pragma once

#include "app/http.h"
#include "finance_lib/market/market_data.h"

namespace app {

// GET /api/uk-hpi: {"latest": HpiLatest or null, "cagr_10y": HpiCagr or null}; always 200.
void uk_hpi(market::MarketData& md, const Call& call, httplib::Response& res);

}  // namespace app
