#include "finance_lib/quotes/quotes.h"

namespace quotes {

namespace {

template <class Map, class Key>
typename Map::mapped_type find_or_null(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

}  // namespace

std::optional<ListedPrice> price(const Quotes& q, const std::string& symbol) {
  return find_or_null(q.prices, symbol);
}

std::optional<std::int64_t> latest_price_time(const Quotes& q) {
  std::optional<std::int64_t> latest;
  for (const auto& [symbol, listed] : q.prices) {
    if (!listed || listed->value == 0.0 || !listed->as_of) continue;
    if (!latest || *listed->as_of > *latest) latest = listed->as_of;
  }
  return latest;
}

std::optional<TrailingReturn> trailing_return(const Quotes& q, const std::string& symbol) {
  return find_or_null(q.returns, symbol);
}

std::optional<double> price_on(const Quotes& q, const std::string& symbol,
                               std::chrono::sys_days day) {
  return find_or_null(q.prices_on, std::pair{symbol, day});
}

std::optional<double> rate(const Quotes& q, const std::string& from, const std::string& to) {
  return find_or_null(q.rates, std::pair{from, to});
}

std::optional<double> rate_on(const Quotes& q, const std::string& from, const std::string& to,
                              std::chrono::sys_days day) {
  if (from == to && !from.empty()) return 1.0;
  return find_or_null(q.rates_on, std::tuple{from, to, day});
}

std::optional<HpiMonth> hpi_month(const Quotes& q, const std::string& month) {
  return find_or_null(q.hpi_months, month);
}

nlohmann::ordered_json to_json(const TrailingReturn& r) {
  return {{"rate", r.rate}, {"years", r.years}};
}

nlohmann::ordered_json to_json(const HpiLatest& h) {
  return {{"date", h.date},
          {"average_price", h.average_price},
          {"index", h.index},
          {"annual_change_pct", h.annual_change_pct}};
}

nlohmann::ordered_json to_json(const HpiMonth& h) {
  return {{"index", h.index}, {"average_price", h.average_price}};
}

nlohmann::ordered_json to_json(const HpiCagr& h) { return {{"rate", h.rate}, {"years", h.years}}; }

}  // namespace quotes
