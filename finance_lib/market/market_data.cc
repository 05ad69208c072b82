#include "finance_lib/market/market_data.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>
#include <thread>

#include "finance_lib/common/text.h"
#include "finance_lib/market/lookup_pool.h"
#include "finance_lib/market/market_data_internal.h"

namespace market {

namespace {

using namespace std::chrono;
using detail::CacheOnlyScope;
using detail::MarketDataAccess;

constexpr std::string_view POUND = "\xC2\xA3";  // "£" in UTF-8
constexpr std::string_view DOLLAR = "$";
constexpr std::string_view EURO = "\xE2\x82\xAC";  // "€" in UTF-8

// How far from a valuation date `get_price_on` looks for a close, each way.
constexpr int PRICE_ON_DAYS = 7;

thread_local CacheOnlyScope* current_scope = nullptr;

// Why this thread's last exchange failed, read by the lookup that made it to say why its price
// could not be had. Exchanges of one lookup run on one thread; a lookup clears it first, so
// nothing here means its failure came from what is kept.
thread_local std::optional<PriceTrouble> last_trouble;

// Why a finished exchange failed transiently, when it did.
std::optional<PriceTrouble> trouble_of(const FetchResult& r) {
  if (!transient(r)) return std::nullopt;
  if (r.ok() && (r.status == 429 || (r.status == 503 && r.retry_after))) {
    return PriceTrouble::rate_limited;
  }
  return PriceTrouble::offline;
}

void log_to_stderr(const std::string& line) { std::cerr << line << '\n'; }

// Keeps the quote a chart answer carries when it has both figures a price is made of. Every
// chart answer of a symbol carries the same last price and currency, whatever it asked for, so
// this is the quote a request would bring back; without one of the two, the quote is asked for.
void keep_quote(MarketData& md, const std::string& symbol, const nlohmann::json& meta) {
  const Quote carried{meta};
  auto price = read_last_price(carried);
  auto currency = read_currency(carried);
  if (!price || !currency) return;
  Quote kept{nlohmann::json{{"regularMarketPrice", *price}, {"currency", *currency}}};
  if (auto traded = read_market_time(carried)) kept.meta["regularMarketTime"] = *traded;
  MarketDataAccess::quote_cache(md).store(symbol, std::move(kept),
                                          MarketDataAccess::now(md) + CHART_QUOTE_TTL);
}

ChartService chart(MarketData& md) {
  ChartService svc{MarketDataAccess::market_url(md), MarketDataAccess::fetch(md)};
  svc.on_meta = [&md](const std::string& symbol, const nlohmann::json& meta) {
    keep_quote(md, symbol, meta);
  };
  return svc;
}

// The symbol's quote: the one a chart answer of the last CHART_QUOTE_TTL carried, else asked.
Fetched<Quote> quote_of(MarketData& md, const ChartService& svc, const std::string& symbol) {
  if (auto kept = MarketDataAccess::quote_cache(md).find(symbol, MarketDataAccess::now(md))) {
    return *kept;
  }
  return get_quote(svc, symbol);
}

bool is_null_or_empty(const std::optional<std::string>& text) { return !text || text->empty(); }

Fetched<TrailingReturn> compute_return(MarketData& md, const std::string& ticker, int years) {
  using Result = Fetched<TrailingReturn>;
  const Result none = Result::failure(false);
  auto symbol = detail::resolve(md, ticker);
  if (!symbol) return Result::failure(symbol.transient);
  ChartService svc = chart(md);
  auto rows = history_by_period(svc, *symbol, std::to_string(years) + "y");
  if (!rows) return Result::failure(rows.transient);
  if (rows->size() < 2) {
    rows = history_by_period(svc, *symbol, "max");
    if (!rows) return Result::failure(rows.transient);
  }
  if (rows->size() < 2) return none;

  // The pence factor cancels in the ratio, so it is not applied.
  double start_price = rows->front().close;
  double end_price = rows->back().close;
  double actual_years =
      static_cast<double>((rows->back().date - rows->front().date).count()) / 365.0;
  if (!(actual_years >= 0.5) || !(start_price > 0.001)) return none;
  double rate = std::pow(end_price / start_price, 1.0 / actual_years) - 1.0;
  if (!std::isfinite(rate) || rate < -0.99 || rate > 5.0) return none;
  return TrailingReturn{rate, std::round(actual_years * 10.0) / 10.0};
}

// The host part of an absolute address ("https://h.example:8443"), which back-off is kept by.
std::string host_key(const std::string& url) {
  auto scheme = url.find("://");
  auto start = scheme == std::string::npos ? 0 : scheme + 3;
  return url.substr(0, url.find_first_of("/?#", start));
}

// The close of the first trading day from `on` to `on` + 7 days; failing that, of the last
// one in the 7 days before `on`. Statements are often dated on a weekend, a holiday or a
// month's last day, which have no close of their own; a close before the date is the fallback
// for a date at the end of the history or just before a long closure.
std::optional<double> close_near(const History& rows, sys_days on) {
  const sys_days last_after = on + days{PRICE_ON_DAYS};
  const sys_days first_before = on - days{PRICE_ON_DAYS};
  for (const auto& row : rows) {
    if (row.date >= on && row.date <= last_after) return row.close;
  }
  std::optional<double> before;
  for (const auto& row : rows) {
    if (row.date >= first_before && row.date < on) before = row.close;
  }
  return before;
}

}  // namespace

const char* to_string(PriceTrouble t) {
  switch (t) {
    case PriceTrouble::offline:
      return "offline";
    case PriceTrouble::rate_limited:
      return "rate_limited";
    case PriceTrouble::unknown_symbol:
      return "unknown_symbol";
  }
  return "offline";
}

namespace detail {
CacheOnlyScope::CacheOnlyScope() : outer_(current_scope) { current_scope = this; }
CacheOnlyScope::~CacheOnlyScope() { current_scope = outer_; }
bool cache_only() { return current_scope != nullptr; }
}  // namespace detail

LookupClock system_lookup_clock() {
  return LookupClock{[] { return steady_clock::now(); },
                     [](milliseconds delay) { std::this_thread::sleep_for(delay); }};
}

MarketData::MarketData(std::string market_base, std::string hpi_base, FetchFn fetch_fn,
                       LookupClock clock, MarketOptions options)
    : market_url_(std::move(market_base)),
      hpi_url_(std::move(hpi_base)),
      fetch_(std::move(fetch_fn)),
      clock_(std::move(clock)),
      options_(std::move(options)),
      pool_(std::make_unique<LookupPool>(options_.lookup_threads)) {}

MarketData::~MarketData() { pool_.reset(); }

void MarketData::log_once_a_minute(PriceTrouble kind, const std::string& line) {
  const auto now = clock_.now();
  {
    port::MutexLock lock(log_mu_);
    auto it = logged_.find(kind);
    if (it != logged_.end() && now < it->second + LOG_EVERY) return;
    logged_.insert_or_assign(kind, now);
  }
  try {
    (options_.log ? options_.log : log_to_stderr)("WARN market: " + line);
  } catch (...) {
    // A log that cannot be written never fails a lookup.
  }
}

MarketData::Host& MarketData::host_of(const std::string& url) {
  port::MutexLock lock(hosts_mu_);
  auto& slot = hosts_[host_key(url)];
  if (!slot) slot = std::make_unique<Host>();
  return *slot;
}

FetchResult MarketData::exchange(Host& host, const FetchRequest& request) {
  FetchRequest sent = request;
  if (sent.ca_file.empty()) sent.ca_file = options_.ca_file;
  auto once = [&] {
    FetchResult r = fetch_(sent);
    if (r.ok()) {
      if (r.status == 429) {
        ++host.refusals;
      } else {
        host.refusals = 0;
      }
    }
    return r;
  };
  FetchResult r = once();
  // A short wait the service asks for costs less than a failed lookup; a long one would hold
  // up the whole dashboard, so it fails now and is asked again after the failure expires.
  if ((r.status == 429 || r.status == 503) && r.retry_after && *r.retry_after <= MAX_RETRY_AFTER) {
    clock_.sleep(duration_cast<milliseconds>(*r.retry_after));
    r = once();
  }
  return r;
}

FetchResult MarketData::polite_fetch(const FetchRequest& request) {
  if (!fetch_) return FetchResult{"no fetch", 0, "", FetchFailure::refused, std::nullopt};
  if (current_scope) {
    ++current_scope->asked_;
    return FetchResult{"answered from what is kept only", 0, "", FetchFailure::connect};
  }
  Host& host = host_of(request.url);
  FetchResult r;
  if (host.refusals.load() >= BACKOFF_AFTER) {
    // Sending more at once to a host that keeps refusing only earns more refusals.
    port::MutexLock serial(host.one_at_a_time);
    r = exchange(host, request);
  } else {
    r = exchange(host, request);
  }
  if (auto trouble = trouble_of(r)) {
    last_trouble = *trouble;
    // The host and the failure only: the address's path names a symbol at most.
    const std::string why = r.ok() ? "status " + std::to_string(r.status) : r.error;
    log_once_a_minute(*trouble,
                      std::string(to_string(*trouble)) + ": " + host_key(request.url) + ": " + why);
  }
  return r;
}

MarketStatus market_status(MarketData& md) {
  MarketStatus out;
  for (auto& [ticker, trouble] :
       MarketDataAccess::troubles(md).entries(MarketDataAccess::now(md))) {
    switch (trouble) {
      case PriceTrouble::offline:
        out.offline.push_back(ticker);
        break;
      case PriceTrouble::rate_limited:
        out.rate_limited.push_back(ticker);
        break;
      case PriceTrouble::unknown_symbol:
        out.unknown_symbol.push_back(ticker);
        break;
    }
  }
  out.pending = MarketDataAccess::pool(md).pending();
  return out;
}

void forget_transient_failures(MarketData& md) {
  MarketDataAccess::resolve_cache(md).erase_brief();
  MarketDataAccess::price_cache(md).erase_brief();
  MarketDataAccess::return_cache(md).erase_brief();
  MarketDataAccess::hpi_cache(md).erase_brief();
  MarketDataAccess::rate_history_cache(md).erase_brief();
  MarketDataAccess::troubles(md).erase_brief();
  MarketDataAccess::forget_refusals(md);
}

namespace detail {

steady_clock::time_point transient_until(steady_clock::time_point now) {
  return now + TRANSIENT_FAILURE_TTL;
}

std::vector<std::string> _candidate_tickers(const std::string& symbol) {
  std::string_view s = common::trim_white_space(symbol, common::WhiteSpace::ascii);
  std::string_view rest = s;
  for (;;) {
    if (rest.starts_with(DOLLAR)) {
      rest.remove_prefix(DOLLAR.size());
    } else if (rest.starts_with(POUND)) {
      rest.remove_prefix(POUND.size());
    } else if (rest.starts_with(EURO)) {
      rest.remove_prefix(EURO.size());
    } else {
      break;
    }
  }
  std::string stripped(common::trim_white_space(rest, common::WhiteSpace::ascii));

  std::vector<std::string> out;
  // A pound sign strongly suggests a London listing; the bare symbol may be an unrelated US
  // company, so the London form is tried first.
  if (!stripped.empty() && stripped.find('.') == std::string::npos && s.starts_with(POUND)) {
    out.push_back(stripped + ".L");
  }
  out.emplace_back(s);
  if (!stripped.empty() && std::find(out.begin(), out.end(), stripped) == out.end()) {
    out.push_back(stripped);
  }
  return out;
}

double _pence_to_pounds_factor(const Quote& quote) {
  // The listing's reported currency decides, never the size of the price.
  auto code = read_currency(quote);
  return code && (*code == "GBp" || *code == "GBX") ? 0.01 : 1.0;
}

std::pair<year_month_day, year_month_day> price_on_range(year_month_day on_date) {
  // One day more before than the seven looked back at: an exchange east of UTC stamps a
  // trading day at a moment still on the previous UTC day, so the request must reach there.
  sys_days on{on_date};
  return {year_month_day{on - days{PRICE_ON_DAYS + 1}}, year_month_day{on + days{PRICE_ON_DAYS}}};
}

}  // namespace detail

namespace detail {

Fetched<std::string> resolve(MarketData& md, const std::string& symbol) {
  auto& cache = MarketDataAccess::resolve_cache(md);
  const auto now = MarketDataAccess::now(md);
  if (auto cached = cache.find(symbol, now)) return *cached;

  Fetched<std::string> resolved = Fetched<std::string>::failure(false);
  ChartService svc = chart(md);
  for (const auto& candidate : _candidate_tickers(symbol)) {
    if (candidate.empty()) continue;  // blank input: nothing to ask for
    auto rows = history_by_period(svc, candidate, "5d");
    if (rows && !rows->empty()) {
      resolved = candidate;
      break;
    }
    // Which candidate wins must not depend on which was reachable: stop, and ask again later.
    if (!rows && rows.transient) {
      resolved = Fetched<std::string>::failure(true);
      break;
    }
  }
  cache.store(symbol, resolved,
              resolved.transient ? std::optional(transient_until(now)) : std::nullopt);
  return resolved;
}

}  // namespace detail

std::optional<std::string> resolve_ticker(MarketData& md,
                                          const std::optional<std::string>& symbol) {
  if (is_null_or_empty(symbol)) return std::nullopt;
  return detail::resolve(md, *symbol).value;
}

std::optional<ListedPrice> get_listed_price(MarketData& md,
                                            const std::optional<std::string>& ticker) {
  if (is_null_or_empty(ticker)) return std::nullopt;
  auto& cache = MarketDataAccess::price_cache(md);
  const auto now = MarketDataAccess::now(md);
  if (auto cached = cache.find(*ticker, now)) return cached->value;
  using Result = Fetched<ListedPrice>;
  auto& troubles = MarketDataAccess::troubles(md);
  auto note_failure = [&](bool is_transient) {
    if (detail::cache_only()) return;
    if (!is_transient) {
      troubles.store(*ticker, PriceTrouble::unknown_symbol);
      MarketDataAccess::log(md, PriceTrouble::unknown_symbol, "unknown_symbol: " + *ticker);
      return;
    }
    // A failure kept from an earlier lookup (the look-ahead's, on another thread) keeps the
    // reason that lookup saw.
    if (!last_trouble && troubles.find(*ticker, now)) return;
    troubles.store(*ticker, last_trouble.value_or(PriceTrouble::offline),
                   detail::transient_until(now));
  };
  // Anything short of a price (a failure, a reported zero) is kept briefly, so the look-ahead
  // and the valuation of one dashboard load ask once between them.
  auto brief = [&](Result outcome) {
    if (!outcome) note_failure(outcome.transient);
    cache.store(*ticker, outcome, detail::transient_until(now));
    return outcome.value;
  };

  last_trouble.reset();
  auto symbol = detail::resolve(md, *ticker);
  if (!symbol) {
    note_failure(symbol.transient);
    return std::nullopt;  // the resolution keeps its own outcome
  }
  ChartService svc = chart(md);
  auto quote = quote_of(md, svc, *symbol);
  if (!quote) return brief(Result::failure(quote.transient));
  std::optional<double> price = read_last_price(*quote);
  if (!price) {
    // Only an unreadable last price falls back to the latest close.
    auto rows = history_by_period(svc, *symbol, "5d");
    if (!rows) return brief(Result::failure(rows.transient));
    if (!rows->empty()) price = rows->back().close;
  }
  if (!price) return brief(Result::failure(false));
  const double factor = detail::_pence_to_pounds_factor(*quote);
  std::optional<std::string> currency = read_currency(*quote);
  if (factor != 1.0) currency = "GBP";
  if (*price == 0.0) return brief(ListedPrice{0.0, currency, {}});
  // The trade's own time when the service gives it; otherwise the price is as of now.
  std::optional<std::int64_t> as_of = read_market_time(*quote);
  if (!as_of) {
    as_of = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  }
  ListedPrice value{*price * factor, std::move(currency), as_of};
  cache.store(*ticker, value);
  if (!detail::cache_only()) troubles.erase(*ticker);
  return value;
}

std::optional<double> get_price(MarketData& md, const std::optional<std::string>& ticker) {
  auto listed = get_listed_price(md, ticker);
  if (!listed) return std::nullopt;
  return listed->value;
}

std::optional<double> get_rate(MarketData& md, const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return std::nullopt;
  if (from == to) return 1.0;
  auto rate = get_price(md, from + to + "=X");
  if (!rate || *rate == 0.0) return std::nullopt;
  return rate;
}

std::map<sys_days, std::optional<double>> get_rates_on(MarketData& md, const std::string& from,
                                                       const std::string& to,
                                                       const std::set<sys_days>& days) {
  std::map<sys_days, std::optional<double>> out;
  for (sys_days d : days) out[d] = from == to && !from.empty() ? std::optional(1.0) : std::nullopt;
  if (days.empty() || from.empty() || to.empty() || from == to) return out;

  // A week before the first day reaches the close before a long weekend or a holiday.
  const std::string pair = from + to + "=X";
  const sys_days first = *days.begin() - std::chrono::days{PRICE_ON_DAYS};
  const sys_days last = *days.rbegin();
  auto& cache = MarketDataAccess::rate_history_cache(md);
  const auto now = MarketDataAccess::now(md);
  const auto key = std::tuple{pair, first, last};
  std::optional<Fetched<History>> rows = cache.find(key, now);
  if (!rows) {
    rows = history_by_range(chart(md), pair, year_month_day{first}, year_month_day{last});
    cache.store(key, *rows,
                rows->transient ? std::optional(detail::transient_until(now)) : std::nullopt);
  }
  if (!*rows) return out;
  const History& history = *rows->value;
  for (auto& [day, rate] : out) {
    // The last close on or before the day: rows are in ascending date order.
    auto after = std::upper_bound(history.begin(), history.end(), day,
                                  [](sys_days d, const PriceRow& row) { return d < row.date; });
    if (after == history.begin()) continue;
    const double close = std::prev(after)->close;
    if (close > 0.0 && std::isfinite(close)) rate = close;
  }
  return out;
}

std::optional<double> get_price_on(MarketData& md, const std::optional<std::string>& ticker,
                                   year_month_day on_date) {
  if (is_null_or_empty(ticker)) return std::nullopt;
  auto symbol = resolve_ticker(md, ticker);
  if (!symbol) return std::nullopt;
  ChartService svc = chart(md);
  auto quote = quote_of(md, svc, *symbol);
  if (!quote) return std::nullopt;
  double factor = detail::_pence_to_pounds_factor(*quote);

  if (!on_date.ok()) return std::nullopt;
  auto [start, end] = detail::price_on_range(on_date);
  auto rows = history_by_range(svc, *symbol, start, end);
  if (!rows) return std::nullopt;
  auto close = close_near(*rows, sys_days{on_date});
  if (!close) return std::nullopt;
  return *close * factor;
}

std::optional<TrailingReturn> get_historical_return(MarketData& md,
                                                    const std::optional<std::string>& ticker,
                                                    int years) {
  if (is_null_or_empty(ticker) || years <= 0) return std::nullopt;
  std::pair<std::string, int> key{*ticker, years};
  auto& cache = MarketDataAccess::return_cache(md);
  const auto now = MarketDataAccess::now(md);
  if (auto cached = cache.find(key, now)) return cached->value;
  auto result = compute_return(md, *ticker, years);
  cache.store(key, result,
              result.transient ? std::optional(detail::transient_until(now)) : std::nullopt);
  return result.value;
}

}  // namespace market
