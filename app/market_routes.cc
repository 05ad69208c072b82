/*
 * Answers market requests by calling the market or portfolio layer and writing what it returns,
 * with no state of its own.
 */
#include "app/market_routes.h"

#include "finance_lib/common/json_util.h"
#include "finance_lib/market/uk_hpi.h"
#include "finance_lib/portfolio/price_status.h"

namespace app {

void uk_hpi(market::MarketData& md, const Call&, httplib::Response& res) {
  nlohmann::ordered_json body;
  // A generic lambda lets one writer serve both result types, picking the matching to_json for
  // each.
  auto write = [](const auto& v) { return market::to_json(v); };
  body["latest"] = common::nullable(market::get_uk_hpi_latest(md), write);
  body["cagr_10y"] = common::nullable(market::get_uk_hpi_cagr(md, 10), write);
  send_json(res, body);
}

void market_status(const std::filesystem::path& db_path, market::MarketData& md, const Call&,
                   httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::price_status(db_path, md)));
}

void market_retry(const std::filesystem::path& db_path, market::MarketData& md, const Call&,
                  httplib::Response& res) {
  // Sends the status that the retry itself returns, so the client needs no second request.
  send_json(res, portfolio::to_json(portfolio::retry_prices(db_path, md)));
}

}  // namespace app
