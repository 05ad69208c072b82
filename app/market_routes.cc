#include "app/market_routes.h"

namespace app {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? market::to_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void uk_hpi(market::MarketData& md, const Call&, httplib::Response& res) {
  nlohmann::ordered_json body;
  body["latest"] = or_null(market::get_uk_hpi_latest(md));
  body["cagr_10y"] = or_null(market::get_uk_hpi_cagr(md, 10));
  send_json(res, body);
}

}  // namespace app
