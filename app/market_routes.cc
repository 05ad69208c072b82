#include "app/market_routes.h"

#include "finance_lib/common/json_util.h"

namespace app {

void uk_hpi(market::MarketData& md, const Call&, httplib::Response& res) {
  nlohmann::ordered_json body;
  auto write = [](const auto& v) { return market::to_json(v); };
  body["latest"] = common::nullable(market::get_uk_hpi_latest(md), write);
  body["cagr_10y"] = common::nullable(market::get_uk_hpi_cagr(md, 10), write);
  send_json(res, body);
}

}  // namespace app
