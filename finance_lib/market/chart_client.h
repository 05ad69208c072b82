// The market-data client: daily price history and quotes from Yahoo Finance's chart API (v8),
// read into plain rows. Every operation gives either its result or a failure; none throws.
// A failure is transient when it may pass by itself (no answer, a body cut short, 429, 5xx)
// and definite when it is the service's answer (404 for an unknown symbol, an error document,
// a body that is not the chart document expected).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/http_fetch.h"

namespace market {

// One trading day: its calendar date at the exchange and its closing price.
struct PriceRow {
  std::chrono::sys_days date;
  double close = 0.0;
};

// Rows in ascending date order; may be empty. Days without a close are left out.
using History = std::vector<PriceRow>;

// A quote: the listing's `meta` member as the service sent it. Each read may fail on its own.
struct Quote {
  nlohmann::json meta;
};

// Where and how to ask: the service's base address and the fetch to use.
struct ChartService {
  std::string base_url;  // e.g. https://query1.finance.yahoo.com, no trailing slash needed
  FetchFn fetch;
  // Given the symbol asked for and the `meta` object of every readable chart answer, whatever
  // was asked (history or quote): the quote the answer carries. May be empty.
  std::function<void(const std::string& symbol, const nlohmann::json& meta)> on_meta = {};
};

// The JSON document of a 2xx answer. Otherwise a failure: transient as `transient` says, or
// when the body ends before its document does (a connection cut without notice); definite
// for other refusals and for text that is not JSON.
Fetched<nlohmann::json> json_body(const FetchResult& result);

// Daily history by period: "5d", "1mo", "<n>y" or "max".
Fetched<History> history_by_period(const ChartService& svc, const std::string& symbol,
                                   const std::string& period);

// Daily history from `start` to `end`, both days included. A range whose end is before its
// start is a definite failure, and no request is made for it.
Fetched<History> history_by_range(const ChartService& svc, const std::string& symbol,
                                  std::chrono::year_month_day start,
                                  std::chrono::year_month_day end);

// The symbol's quote.
Fetched<Quote> get_quote(const ChartService& svc, const std::string& symbol);

// The last traded price; nothing when `regularMarketPrice` is missing or not a number.
std::optional<double> read_last_price(const Quote& quote);

// The listing's currency code; nothing when `currency` is missing or not text.
std::optional<std::string> read_currency(const Quote& quote);

// When the last trade was, in seconds since 1970 UTC; nothing when `regularMarketTime` is
// missing or not a whole number.
std::optional<std::int64_t> read_market_time(const Quote& quote);

}  // namespace market
