#include "app/market_routes.h"

#include "app/service.h"
#include "finance_lib/market/market_data.h"

namespace app {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? market::to_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void uk_hpi(const Call& call, httplib::Response& res) {
  market::MarketData& md = *call.svc.market;
  nlohmann::ordered_json body;
  body["latest"] = or_null(market::get_uk_hpi_latest(md));
  body["cagr_10y"] = or_null(market::get_uk_hpi_cagr(md, 10));
  send_json(res, body);
}

}  // namespace app
