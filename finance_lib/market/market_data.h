// Market data and house prices for valuation: a ticker as the user typed it resolved to a
// listed symbol, its price now and near a date, its trailing annual return, and the UK House
// Price Index (uk_hpi.h); one load's lookups within its budget are fetch.h. Nothing here throws or reports an error: every failure (no network, an unknown
// symbol, a refused or malformed answer) is null. Safe to call from several threads at once.
//
// What is kept, in the `MarketData` (one per process):
// - Definite answers for its life: resolutions, returns and house prices even when null (an
//   unknown symbol, every candidate refused, too little history); prices only when obtained
//   and not zero. A price lookup's other outcomes (a failure, a reported zero) are kept for
//   TRANSIENT_FAILURE_TTL, so one dashboard load asks for each price once.
// - Transient failures (no connection, an unknown host name, a time-out, a body cut short,
//   429 or 5xx) for TRANSIENT_FAILURE_TTL only, by the injected clock: long enough that one
//   dashboard load does not ask twice, short enough that the next load after the network
//   comes back shows live figures. One candidate symbol failing transiently ends that
//   resolution as a transient failure, so a later candidate ("THG" for "£THG") never wins
//   because the London listing was briefly unreachable.
//
// - The last price, currency and trade time of every readable chart answer, for CHART_QUOTE_TTL,
//   by the symbol asked: a price lookup right after a resolution (or a trailing return) of the
//   same symbol reads them there instead of asking for a quote, which would carry the same
//   figures. An answer missing the price or the currency keeps nothing: the quote is asked for.
//
// Politeness towards each service host:
// - A 429 or 503 whose Retry-After is at most MAX_RETRY_AFTER is asked once more after that
//   delay, within the same lookup; longer or absent, the lookup fails transiently.
// - After BACKOFF_AFTER 429s in a row from one host, lookups to it go one at a time (the
//   others wait their turn) until it answers anything but 429.
//
// What went wrong is kept too, for the user: each price that could not be had, by why
// (`PriceTrouble`), for as long as its failure is kept; and each kind of failure is logged at
// most once a minute, naming hosts and symbols but never an amount.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/chart_client.h"
#include "finance_lib/market/http_fetch.h"
#include "finance_lib/quotes/quotes.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace market {

class LookupPool;  // lookup_pool.h

// How long a transient failure, or a price lookup's failure or zero, is remembered.
inline constexpr std::chrono::seconds TRANSIENT_FAILURE_TTL{30};
// How long a chart answer's last price and currency stand in for a quote of the same symbol:
// the lookups of one dashboard load.
inline constexpr std::chrono::seconds CHART_QUOTE_TTL{30};
// The longest Retry-After waited out within a lookup.
inline constexpr std::chrono::seconds MAX_RETRY_AFTER{5};
// 429s in a row from one host after which its lookups go one at a time.
inline constexpr int BACKOFF_AFTER = 3;

// Threads of the look-ahead pool: enough that a cold dashboard of fifty symbols costs about two
// symbols' chains of requests.
inline constexpr std::size_t LOOKUP_THREADS = 32;
// How long a dashboard load waits for its lookups; those still running then finish into the
// caches for a later load.
inline constexpr std::chrono::milliseconds LOAD_BUDGET{3000};
// The shortest gap between two log lines about the same kind of failure.
inline constexpr std::chrono::seconds LOG_EVERY{60};

// Why a price could not be had: no connection, no answer in time or the service failing
// (5xx); the service asking for fewer requests (429, or 503 naming a Retry-After); or a symbol
// the service does not know.
enum class PriceTrouble { offline, rate_limited, unknown_symbol };

// "offline", "rate_limited", "unknown_symbol".
const char* to_string(PriceTrouble t);

// The pool's size, the load's budget and where failures are logged; each has a default.
struct MarketOptions {
  std::size_t lookup_threads = LOOKUP_THREADS;
  std::chrono::milliseconds load_budget = LOAD_BUDGET;
  // One line per call, without a trailing newline; the default writes to standard error.
  std::function<void(const std::string&)> log;
  // Given to every request (`FetchRequest::ca_file`): extra certificates to trust.
  std::string ca_file;
};

// Time as the lookups see it, passed in so tests can move it without waiting: `now` dates
// transient failures, `sleep` waits out a short Retry-After.
struct LookupClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The steady clock and a real sleep.
LookupClock system_lookup_clock();

// The plain figures the lookups give, shared with valuation.
using quotes::HpiCagr;
using quotes::HpiLatest;
using quotes::HpiMonth;
using quotes::ListedPrice;
using quotes::to_json;
using quotes::TrailingReturn;

namespace detail {
// House-price keys: {"latest", ""}, {"month", "YYYY-MM"}, {"cagr", "<years>"}.
using HpiKey = std::pair<std::string, std::string>;
using HpiValue = std::variant<Fetched<HpiLatest>, Fetched<HpiMonth>, Fetched<HpiCagr>>;

struct MarketDataAccess;  // market_data_internal.h
// Whether this thread answers from what is kept only (market_data_internal.h).
bool cache_only();
}  // namespace detail

// The services to ask and what has been learnt from them. Build one per process (the
// service owns it); tests build one over a fake `FetchFn` or a stub server's address.
//
// Locking: the addresses, the fetch and the clock are fixed at construction and read without
// a lock. Each cache is a map with its own mutex, held only to read or write one entry whole,
// never across a fetch: two misses of one key may both fetch, and the last store wins (the
// values are equivalent), except that a transient failure never replaces a kept answer. No two
// cache locks are ever held together. `hosts_mu_` is held only to find a host's record; a
// host's `one_at_a_time` is held across its fetches while it backs off, and no cache lock is
// ever taken under it.
class MarketData {
 public:
  // `market_base`: the Yahoo Finance chart API base; `hpi_base`: the HM Land Registry
  // linked-data base; every request goes through `fetch_fn`.
  MarketData(std::string market_base, std::string hpi_base, FetchFn fetch_fn = system_fetch,
             LookupClock clock = system_lookup_clock(), MarketOptions options = {});
  MarketData(const MarketData&) = delete;
  MarketData& operator=(const MarketData&) = delete;
  // Waits for the lookups still running (each ends within its time-outs); drops queued ones.
  ~MarketData();

 private:
  friend struct detail::MarketDataAccess;

  using TimePoint = std::chrono::steady_clock::time_point;

  // A map whose entries are read and written whole under its own lock. An entry is kept for
  // good, or until a moment after which it reads as absent.
  template <class K, class V>
  class Cache {
   public:
    std::optional<V> find(const K& key, TimePoint now) const KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      auto it = map_.find(key);
      if (it == map_.end() || (it->second.until && now >= *it->second.until)) return std::nullopt;
      return it->second.value;
    }
    // Keeps `value` for good, or until `until`; a kept-for-good entry is never replaced by one
    // with an end.
    // While answering from what is kept only, nothing is kept: its nulls are not the
    // service's answers.
    void store(const K& key, V value, std::optional<TimePoint> until = std::nullopt)
        KORVEL_EXCLUDES(mu_) {
      if (detail::cache_only()) return;
      port::MutexLock lock(mu_);
      auto it = map_.find(key);
      if (it != map_.end() && until && !it->second.until) return;
      map_.insert_or_assign(key, Entry{std::move(value), until});
    }
    std::size_t size() const KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      return map_.size();
    }
    void erase(const K& key) KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      map_.erase(key);
    }
    // Drops every entry with an end, so what failed briefly is asked again at once.
    void erase_brief() KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      std::erase_if(map_, [](const auto& kv) { return kv.second.until.has_value(); });
    }
    // The entries current at `now`, in key order.
    std::vector<std::pair<K, V>> entries(TimePoint now) const KORVEL_EXCLUDES(mu_) {
      port::MutexLock lock(mu_);
      std::vector<std::pair<K, V>> out;
      for (const auto& [key, entry] : map_) {
        if (!entry.until || now < *entry.until) out.emplace_back(key, entry.value);
      }
      return out;
    }

   private:
    struct Entry {
      V value;
      std::optional<TimePoint> until;
    };
    mutable port::Mutex mu_;
    std::map<K, Entry> map_ KORVEL_GUARDED_BY(mu_);
  };

  // One service host's recent answers.
  struct Host {
    std::atomic<int> refusals{0};  // 429s in a row
    port::Mutex one_at_a_time;     // held across each fetch while backing off
  };

  // The one exchange every lookup makes: the fetch, with the short Retry-After waited out
  // and the host's back-off applied.
  FetchResult polite_fetch(const FetchRequest& request) KORVEL_EXCLUDES(hosts_mu_);
  FetchResult exchange(Host& host, const FetchRequest& request);
  Host& host_of(const std::string& url) KORVEL_EXCLUDES(hosts_mu_);
  // Logs `line` unless a line about `kind` was logged within LOG_EVERY.
  void log_once_a_minute(PriceTrouble kind, const std::string& line) KORVEL_EXCLUDES(log_mu_);

  const std::string market_url_;
  const std::string hpi_url_;
  const FetchFn fetch_;
  const LookupClock clock_;
  const MarketOptions options_;

  // Keys are the text exactly as the caller passed it. Failures kept for good are definite;
  // transient ones carry an end.
  Cache<std::string, Fetched<std::string>> resolve_cache_;
  Cache<std::string, Fetched<ListedPrice>> price_cache_;  // non-zero prices; other outcomes briefly
  Cache<std::pair<std::string, int>, Fetched<TrailingReturn>> return_cache_;
  Cache<detail::HpiKey, detail::HpiValue> hpi_cache_;
  // Quotes read from chart answers, by the symbol asked for, each for CHART_QUOTE_TTL.
  Cache<std::string, Quote> quote_cache_;
  // Closes of a currency pair over a span of days, by the pair's symbol and the span.
  Cache<std::tuple<std::string, std::chrono::sys_days, std::chrono::sys_days>, Fetched<History>>
      rate_history_cache_;

  // Prices that could not be had, by the ticker as passed, kept as long as their failure.
  Cache<std::string, PriceTrouble> troubles_;

  port::Mutex hosts_mu_;
  std::map<std::string, std::unique_ptr<Host>> hosts_ KORVEL_GUARDED_BY(hosts_mu_);

  port::Mutex log_mu_;
  std::map<PriceTrouble, TimePoint> logged_ KORVEL_GUARDED_BY(log_mu_);

  // Last, so it is the first to go: its running lookups use everything above.
  std::unique_ptr<LookupPool> pool_;
};

// --- What went wrong (for the status the page shows) ---

// The prices not had, by why, and the look-ahead lookups still running (their keys: tickers
// as passed, and "UK HPI"), each list sorted.
struct MarketStatus {
  std::vector<std::string> offline;
  std::vector<std::string> rate_limited;
  std::vector<std::string> unknown_symbol;
  std::vector<std::string> pending;
};
MarketStatus market_status(MarketData& md);

// Forgets every failure kept briefly (and the back-off's count), so the next lookups ask again
// at once. Definite answers, unknown symbols included, stay.
void forget_transient_failures(MarketData& md);

// --- Prices (null or empty ticker: null at once, with no request and nothing kept) ---

// The first listed form of `symbol` that has recent history ("£THG" tries THG.L, £THG, THG).
// Null when none has (kept for the run), or when a candidate failed transiently (kept for
// TRANSIENT_FAILURE_TTL; later candidates are not tried).
std::optional<std::string> resolve_ticker(MarketData& md, const std::optional<std::string>& symbol);

// One unit's price now, in main currency units (pence listings divided by 100). Null when
// unresolved or unobtainable; 0 when the service reports 0 (treat it like null); either is
// asked again after TRANSIENT_FAILURE_TTL. A non-zero price obtained is kept for the run.
std::optional<double> get_price(MarketData& md, const std::optional<std::string>& ticker);

// `get_price` with the listing's currency; the same lookup, kept in the same way.
std::optional<ListedPrice> get_listed_price(MarketData& md,
                                            const std::optional<std::string>& ticker);

// How many units of currency `to` one unit of `from` buys: the last price of the currency
// pair FROM + TO + "=X" ("USDGBP=X"), looked up and kept as `get_price` is. 1 when the codes
// are equal, with nothing asked. Null when the pair has no price, or reports 0, or a code is
// empty.
std::optional<double> get_rate(MarketData& md, const std::string& from, const std::string& to);

// How many units of currency `to` one unit of `from` bought on each of `days`: the close of the
// pair FROM + TO + "=X" on that day, or on the last trading day before it (a weekend or a
// holiday reads the close before). One history request covers every day asked, from a week
// before the first to the last; kept for the run (a transient failure for
// TRANSIENT_FAILURE_TTL). 1 on every day when the codes are equal, with nothing asked. A day
// before the pair's first close, an unknown pair, a close of 0 or an empty code: null.
std::map<std::chrono::sys_days, std::optional<double>> get_rates_on(
    MarketData& md, const std::string& from, const std::string& to,
    const std::set<std::chrono::sys_days>& days);

// The close of the first trading day from `on_date` to 7 days after it (across a month's end
// as needed), else of the last one in the 7 days before it, in main currency units. Null when
// there is no close within 7 days either way, when unresolved or unobtainable. Never kept.
std::optional<double> get_price_on(MarketData& md, const std::optional<std::string>& ticker,
                                   std::chrono::year_month_day on_date);

// Compound annual return over the last `years` years (all history when that has under two
// rows). Null when unresolved, with under half a year of history, a start price of 0.001 or
// less, a rate outside [-0.99, 5.0], or any failure; kept for the run, null included, except
// a transient failure's null.
// `years` below 1: null, with nothing asked or kept.
std::optional<TrailingReturn> get_historical_return(MarketData& md,
                                                    const std::optional<std::string>& ticker,
                                                    int years = 5);

}  // namespace market
