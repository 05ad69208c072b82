// The UK House Price Index client over HM Land Registry's linked-data service.
#include "finance_lib/market/market_data.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "finance_lib/market/market_data_internal.h"

namespace market {

namespace {

using namespace std::chrono;
using detail::HpiKey;
using detail::MarketDataAccess;

constexpr const char* HPI_USER_AGENT = "plimsy-finance-tracker/1.0";
constexpr milliseconds HPI_TIMEOUT{8000};

const HpiKey LATEST_KEY{"latest", ""};

std::string base(const MarketData& md) {
  std::string b = MarketDataAccess::hpi_url(md);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// The stored entry for `key` when there is one (its value may be null).
template <class T>
std::optional<std::optional<T>> cached(MarketData& md, const HpiKey& key) {
  auto entry = MarketDataAccess::hpi_cache(md).find(key);
  if (!entry) return std::nullopt;
  if (auto* value = std::get_if<std::optional<T>>(&*entry)) return *value;
  return std::nullopt;
}

// `result.primaryTopic` of a month record, when it is an object.
const nlohmann::json* primary_topic(const nlohmann::json& doc) {
  if (!doc.is_object()) return nullptr;
  auto result = doc.find("result");
  if (result == doc.end() || !result->is_object()) return nullptr;
  auto topic = result->find("primaryTopic");
  if (topic == result->end() || !topic->is_object()) return nullptr;
  return &*topic;
}

std::optional<double> number(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<HpiLatest> fetch_latest(MarketData& md) {
  auto listing =
      detail::_fetch_json(md, base(md) + "/data/ukhpi/region/united-kingdom.json?_pageSize=1");
  if (!listing || !listing->is_object()) return std::nullopt;
  auto result = listing->find("result");
  if (result == listing->end() || !result->is_object()) return std::nullopt;
  auto items = result->find("items");
  // The service lists the most recent month first.
  if (items == result->end() || !items->is_array() || items->empty()) return std::nullopt;
  const auto& first = (*items)[0];
  if (!first.is_string()) return std::nullopt;

  // The item is the month record's own address, as the service gives it.
  auto record = detail::_fetch_json(md, first.get<std::string>() + ".json");
  if (!record) return std::nullopt;
  const nlohmann::json* topic = primary_topic(*record);
  if (!topic) return std::nullopt;
  auto ref_month = topic->find("refMonth");
  auto average = number(*topic, "averagePrice");
  auto index = number(*topic, "housePriceIndex");
  auto change = number(*topic, "percentageAnnualChange");
  if (ref_month == topic->end() || !ref_month->is_string() || !average || !index || !change) {
    return std::nullopt;
  }
  return HpiLatest{ref_month->get<std::string>(), *average, *index, *change / 100.0};
}

std::optional<HpiMonth> fetch_month(MarketData& md, const std::string& month) {
  auto record = detail::_fetch_json(
      md, base(md) + "/data/ukhpi/region/united-kingdom/month/" + month + ".json");
  if (!record) return std::nullopt;
  const nlohmann::json* topic = primary_topic(*record);
  if (!topic) return std::nullopt;
  auto index = number(*topic, "housePriceIndex");
  auto average = number(*topic, "averagePrice");
  if (!index || !average) return std::nullopt;
  return HpiMonth{*index, *average};
}

// The first day of a month written exactly as YYYY-MM.
std::optional<year_month_day> parse_month(const std::string& text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + 4, y);
  std::from_chars(text.data() + 5, text.data() + 7, m);
  year_month_day first{year{y} / month{m} / day{1}};
  if (!first.ok()) return std::nullopt;
  return first;
}

std::string format_month(year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()));
  return buf;
}

std::optional<HpiCagr> compute_cagr(MarketData& md, const HpiLatest& latest, int years) {
  if (years <= 0) return std::nullopt;
  auto latest_first = parse_month(latest.date);
  if (!latest_first) return std::nullopt;
  year past_year = latest_first->year() - std::chrono::years{years};
  year_month_day past_first{past_year / latest_first->month() / day{1}};
  auto past = get_uk_hpi_at(md, format_month(past_first));
  if (!past || past->index == 0.0) return std::nullopt;
  // Calendar days, so the leap days in the span count: ten years is 3652 or 3653 days.
  double actual_years =
      static_cast<double>((sys_days{*latest_first} - sys_days{past_first}).count()) / 365.0;
  double rate = std::pow(latest.index / past->index, 1.0 / actual_years) - 1.0;
  if (!std::isfinite(rate)) return std::nullopt;
  return HpiCagr{rate, years};
}

}  // namespace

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

namespace detail {

std::optional<nlohmann::json> _fetch_json(MarketData& md, const std::string& url) {
  const FetchFn& fetch = MarketDataAccess::fetch(md);
  if (!fetch) return std::nullopt;
  FetchRequest req;
  req.url = url;
  req.headers = {{"User-Agent", HPI_USER_AGENT}};
  req.connect_timeout = HPI_TIMEOUT;
  req.read_timeout = HPI_TIMEOUT;
  FetchResult res = fetch(req);
  if (!res.success()) return std::nullopt;
  // The parser refuses text that is not UTF-8 as well as text that is not JSON.
  auto doc = nlohmann::json::parse(res.body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace detail

std::optional<HpiLatest> get_uk_hpi_latest(MarketData& md) {
  if (auto hit = cached<HpiLatest>(md, LATEST_KEY)) return *hit;
  auto latest = fetch_latest(md);
  MarketDataAccess::hpi_cache(md).store(LATEST_KEY, latest);
  return latest;
}

std::optional<HpiMonth> get_uk_hpi_at(MarketData& md, const std::string& month) {
  HpiKey key{"month", month};
  if (auto hit = cached<HpiMonth>(md, key)) return *hit;
  auto record = fetch_month(md, month);
  MarketDataAccess::hpi_cache(md).store(key, record);
  return record;
}

std::optional<HpiCagr> get_uk_hpi_cagr(MarketData& md, int years) {
  auto latest = get_uk_hpi_latest(md);
  // No growth entry is kept here: the null latest is kept under its own key.
  if (!latest) return std::nullopt;
  HpiKey key{"cagr", std::to_string(years)};
  if (auto hit = cached<HpiCagr>(md, key)) return *hit;
  auto growth = compute_cagr(md, *latest, years);
  MarketDataAccess::hpi_cache(md).store(key, growth);
  return growth;
}

}  // namespace market
