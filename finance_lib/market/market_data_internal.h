// The market module's own helpers and its way into `MarketData`'s private members, shared by
// market_data.cc and uk_hpi.cc and reachable by the module's tests. Not for other modules.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/chart_client.h"
#include "finance_lib/market/http_fetch.h"
#include "finance_lib/market/market_data.h"

namespace market::detail {

struct MarketDataAccess {
  static const std::string& market_url(const MarketData& md) { return md.market_url_; }
  static const std::string& hpi_url(const MarketData& md) { return md.hpi_url_; }
  // The fetch every lookup uses: `fetch_fn` behind the Retry-After wait and the back-off.
  static FetchFn fetch(MarketData& md) {
    return [&md](const FetchRequest& request) { return md.polite_fetch(request); };
  }
  static bool can_fetch(const MarketData& md) { return static_cast<bool>(md.fetch_); }
  static std::chrono::steady_clock::time_point now(const MarketData& md) { return md.clock_.now(); }
  static auto& resolve_cache(MarketData& md) { return md._resolve_cache; }
  static auto& price_cache(MarketData& md) { return md._price_cache; }
  static auto& return_cache(MarketData& md) { return md._return_cache; }
  static auto& hpi_cache(MarketData& md) { return md._hpi_cache; }
  static auto& quote_cache(MarketData& md) { return md._quote_cache; }
  static auto& troubles(MarketData& md) { return md._troubles; }
  static void log(MarketData& md, PriceTrouble kind, const std::string& line) {
    md.log_once_a_minute(kind, line);
  }
  static void forget_refusals(MarketData& md) {
    port::MutexLock lock(md.hosts_mu_);
    for (auto& [key, host] : md.hosts_) host->refusals = 0;
  }
};

// How many entries each cache holds: what a lookup kept, for tests.
struct CacheSizes {
  std::size_t resolve = 0;
  std::size_t price = 0;
  std::size_t returns = 0;
  std::size_t hpi = 0;
};
CacheSizes cache_sizes(MarketData& md);

// Candidate symbols for a typed ticker, in the order they are tried. Pure.
std::vector<std::string> _candidate_tickers(const std::string& symbol);
// 0.01 when the quote's currency is "GBp" or "GBX" (pence), else 1.0.
double _pence_to_pounds_factor(const Quote& quote);
// The date range `get_price_on` asks for, both days included: 8 days before `on_date` to 7
// days after it.
std::pair<std::chrono::year_month_day, std::chrono::year_month_day> price_on_range(
    std::chrono::year_month_day on_date);
// One GET of `url` with the house-price service's headers and time-outs: the parsed JSON
// document, or a failure (see `json_body`).
Fetched<nlohmann::json> _fetch_json(MarketData& md, const std::string& url);
// `resolve_ticker`, saying whether a null is transient.
Fetched<std::string> resolve(MarketData& md, const std::string& symbol);
// Until when a transient failure observed at `now` is kept.
std::chrono::steady_clock::time_point transient_until(std::chrono::steady_clock::time_point now);

}  // namespace market::detail
