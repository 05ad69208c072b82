// Market data and house prices for valuation: a ticker as the user typed it resolved to a
// listed symbol, its price now and near a date, its trailing annual return, and the UK House
// Price Index. Nothing here throws or reports an error: every failure (no network, an unknown
// symbol, a refused or malformed answer) is null. Results are kept for the life of the
// `MarketData` (one per process): resolutions, returns and house prices are kept even when
// null; prices only when obtained. Safe to call from several threads at once.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/chart_client.h"
#include "finance_lib/market/http_fetch.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace market {

// Compound annual return over the history actually available.
struct TrailingReturn {
  double rate = 0.0;   // fraction per year, within [-0.99, 5.0]
  double years = 0.0;  // span used, rounded to one decimal place
};

// The latest published month of the UK House Price Index.
struct HpiLatest {
  std::string date;  // the month as the service names it, normally YYYY-MM
  double average_price = 0.0;
  double index = 0.0;
  double annual_change_pct = 0.0;  // a fraction despite the name: 0.025 for a 2.5 % rise
};

// One month of the index.
struct HpiMonth {
  double index = 0.0;
  double average_price = 0.0;
};

// Compound annual growth of the index up to the latest month.
struct HpiCagr {
  double rate = 0.0;  // fraction per year
  int years = 0;      // the span asked for, not the measured one
};

nlohmann::ordered_json to_json(const TrailingReturn& r);
nlohmann::ordered_json to_json(const HpiLatest& h);
nlohmann::ordered_json to_json(const HpiMonth& h);
nlohmann::ordered_json to_json(const HpiCagr& h);

namespace detail {
// House-price keys: {"latest", ""}, {"month", "YYYY-MM"}, {"cagr", "<years>"}.
using HpiKey = std::pair<std::string, std::string>;
using HpiValue =
    std::variant<std::optional<HpiLatest>, std::optional<HpiMonth>, std::optional<HpiCagr>>;

struct MarketDataAccess;  // market_data_internal.h
}  // namespace detail

// The services to ask and what has been learnt from them. Build one per process (the
// service owns it); tests build one over a fake `FetchFn` or a stub server's address.
//
// Locking: the addresses and the fetch are fixed at construction and read without a lock.
// Each cache is a map with its own mutex, held only to read or write one entry whole, never
// across a fetch: two misses of one key may both fetch, and the last store wins (the values
// are equivalent). No two cache locks are ever held together.
class MarketData {
 public:
  // `market_base`: the Yahoo Finance chart API base; `hpi_base`: the HM Land Registry
  // linked-data base; every request goes through `fetch_fn`.
  MarketData(std::string market_base, std::string hpi_base, FetchFn fetch_fn = curl_fetch);
  MarketData(const MarketData&) = delete;
  MarketData& operator=(const MarketData&) = delete;

 private:
  friend struct detail::MarketDataAccess;

  // A map whose entries are read and written whole under its own lock.
  template <class K, class V>
  class Cache {
   public:
    std::optional<V> find(const K& key) const KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      auto it = map_.find(key);
      if (it == map_.end()) return std::nullopt;
      return it->second;
    }
    void store(const K& key, V value) KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      map_.insert_or_assign(key, std::move(value));
    }
    std::size_t size() const KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      return map_.size();
    }

   private:
    mutable port::Mutex mu_;
    std::map<K, V> map_ KORVEL_GUARDED_BY(mu_);
  };

  const std::string market_url_;
  const std::string hpi_url_;
  const FetchFn fetch_;

  // Keys are the text exactly as the caller passed it.
  Cache<std::string, std::optional<std::string>> _resolve_cache;
  Cache<std::string, double> _price_cache;  // non-zero prices only
  Cache<std::pair<std::string, int>, std::optional<TrailingReturn>> _return_cache;
  Cache<detail::HpiKey, detail::HpiValue> _hpi_cache;
};

// --- Prices (null or empty ticker: null at once, with no request and nothing kept) ---

// The first listed form of `symbol` that has recent history ("£THG" tries THG.L, £THG, THG).
// Null when none has, or the network failed; that null is kept for the run.
std::optional<std::string> resolve_ticker(MarketData& md, const std::optional<std::string>& symbol);

// One unit's price now, in main currency units (pence listings divided by 100). Null when
// unresolved or unobtainable, and then asked again next time; 0 when the service reports 0
// (treat it like null). A price obtained is kept for the run.
std::optional<double> get_price(MarketData& md, const std::optional<std::string>& ticker);

// The close of the first trading day from `on_date` to 7 days after it (across a month's end
// as needed), else of the last one in the 7 days before it, in main currency units. Null when
// there is no close within 7 days either way, when unresolved or unobtainable. Never kept.
std::optional<double> get_price_on(MarketData& md, const std::optional<std::string>& ticker,
                                   std::chrono::year_month_day on_date);

// Compound annual return over the last `years` years (all history when that has under two
// rows). Null when unresolved, with under half a year of history, a start price of 0.001 or
// less, a rate outside [-0.99, 5.0], or any failure; kept for the run, null included.
// `years` below 1: null, with nothing asked or kept.
std::optional<TrailingReturn> get_historical_return(MarketData& md,
                                                    const std::optional<std::string>& ticker,
                                                    int years = 5);

// --- UK House Price Index (every result kept for the run, null included) ---

// The latest published month. Null on any failure.
std::optional<HpiLatest> get_uk_hpi_latest(MarketData& md);

// The month `month` (YYYY-MM, put into the address unchecked). Null on any failure.
std::optional<HpiMonth> get_uk_hpi_at(MarketData& md, const std::string& month);

// Growth of the index from the same month `years` years before the latest to the latest.
// Null when the latest or the past month is null, the latest date is not YYYY-MM, `years` is
// below 1, or the arithmetic fails.
std::optional<HpiCagr> get_uk_hpi_cagr(MarketData& md, int years = 10);

}  // namespace market
