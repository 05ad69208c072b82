// The market module's own helpers and its way into `MarketData`'s private members, shared by
// market_data.cc, uk_hpi.cc and fetch.cc and reachable by the module's tests. Not for other modules.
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
#include "finance_lib/market/lookup_pool.h"
#include "finance_lib/market/market_data.h"

namespace market::detail {

// While one lives on a thread, that thread's lookups answer only from what is kept: a lookup
// that would ask the network is null at once, keeps nothing, and is counted in `asked()`.
// Scopes nest; the innermost counts. `fetch` probes with it whether a lookup needs the pool,
// and answers with it once the load's budget is spent.
class CacheOnlyScope {
 public:
  CacheOnlyScope();
  ~CacheOnlyScope();
  CacheOnlyScope(const CacheOnlyScope&) = delete;
  CacheOnlyScope& operator=(const CacheOnlyScope&) = delete;
  std::size_t asked() const { return asked_; }

 private:
  friend class market::MarketData;
  CacheOnlyScope* outer_;
  std::size_t asked_ = 0;
};

struct MarketDataAccess {
  static const std::string& market_url(const MarketData& md) { return md.market_url_; }
  static const std::string& hpi_url(const MarketData& md) { return md.hpi_url_; }
  // The fetch every lookup uses: `fetch_fn` behind the Retry-After wait and the back-off.
  static FetchFn fetch(MarketData& md) {
    return [&md](const FetchRequest& request) { return md.polite_fetch(request); };
  }
  // The threads every look-ahead runs its lookups on, and how long a load waits for them.
  static LookupPool& pool(MarketData& md) { return *md.pool_; }
  static std::chrono::milliseconds load_budget(const MarketData& md) {
    return md.options_.load_budget;
  }
  static bool can_fetch(const MarketData& md) { return static_cast<bool>(md.fetch_); }
  static std::chrono::steady_clock::time_point now(const MarketData& md) { return md.clock_.now(); }
  static auto& resolve_cache(MarketData& md) { return md.resolve_cache_; }
  static auto& price_cache(MarketData& md) { return md.price_cache_; }
  static auto& return_cache(MarketData& md) { return md.return_cache_; }
  static auto& hpi_cache(MarketData& md) { return md.hpi_cache_; }
  static auto& quote_cache(MarketData& md) { return md.quote_cache_; }
  static auto& rate_history_cache(MarketData& md) { return md.rate_history_cache_; }
  static auto& troubles(MarketData& md) { return md.troubles_; }
  static void log(MarketData& md, PriceTrouble kind, const std::string& line) {
    md.log_once_a_minute(kind, line);
  }
  static void forget_refusals(MarketData& md) {
    port::MutexLock lock(md.hosts_mu_);
    for (auto& [key, host] : md.hosts_) host->refusals = 0;
  }
};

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
