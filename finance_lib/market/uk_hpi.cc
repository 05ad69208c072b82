/*
 * Answers questions about a house-price index: its latest month, any one month, and the yearly
 * growth between two of them. A lookup goes to the shared cache first, then to the network, and
 * what comes back is stored, failures too. Growth is built on the other two lookups, so one call
 * can fill three entries. Inside, results travel as `Fetched`, whose transient flag decides how
 * long a failure is kept; the public functions drop the flag and give a plain optional.
 */
#include "finance_lib/market/uk_hpi.h"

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

// The first part keeps the kinds apart in the one cache: a month goes under {"month", "2024-05"},
// a growth rate under {"cagr", "10"}.
const HpiKey LATEST_KEY{"latest", ""};

// Drops every trailing slash, because the paths added to it begin with one.
std::string base(const MarketData& md) {
  std::string b = MarketDataAccess::hpi_url(md);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// The stored entry for `key` when there is one (it may be a failure).
template <class T>
std::optional<Fetched<T>> cached(MarketData& md, const HpiKey& key,
                                 std::chrono::steady_clock::time_point now) {
  auto entry = MarketDataAccess::hpi_cache(md).find(key, now);
  if (!entry) return std::nullopt;
  // The cache holds several result types in one variant; an entry of another type counts as a
  // miss.
  if (auto* value = std::get_if<Fetched<T>>(&*entry)) return *value;
  return std::nullopt;
}

// Keeps `result` for the run, or briefly when it is a transient failure.
template <class T>
void keep(MarketData& md, const HpiKey& key, const Fetched<T>& result,
          std::chrono::steady_clock::time_point now) {
  // Callers read `now` before they fetch, so a brief entry's life runs from the start of the
  // lookup.
  MarketDataAccess::hpi_cache(md).store(
      key, result, result.transient ? std::optional(detail::transient_until(now)) : std::nullopt);
}

// `result.primaryTopic` of a month record, when it is an object.
const nlohmann::json* primary_topic(const nlohmann::json& doc) {
  if (!doc.is_object()) return nullptr;
  auto result = doc.find("result");
  if (result == doc.end() || !result->is_object()) return nullptr;
  auto topic = result->find("primaryTopic");
  if (topic == result->end() || !topic->is_object()) return nullptr;
  // Points into `doc`, so the caller must keep the document alive while it uses the topic.
  return &*topic;
}

// Integers and decimals both pass; a number written as a string counts as absent.
std::optional<double> number(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Takes two requests: a listing that names the newest month, then that month's record. A failed
// request hands on its own transient flag, while an answer of the wrong shape is a lasting
// failure.
Fetched<HpiLatest> fetch_latest(MarketData& md) {
  const auto none = Fetched<HpiLatest>::failure(false);
  auto listing =
      detail::_fetch_json(md, base(md) + "/data/ukhpi/region/united-kingdom.json?_pageSize=1");
  if (!listing) return Fetched<HpiLatest>::failure(listing.transient);
  if (!listing->is_object()) return none;
  auto result = listing->find("result");
  if (result == listing->end() || !result->is_object()) return none;
  auto items = result->find("items");
  // The service lists the most recent month first.
  if (items == result->end() || !items->is_array() || items->empty()) return none;
  const auto& first = (*items)[0];
  if (!first.is_string()) return none;

  // The item is the month record's own address, as the service gives it.
  auto record = detail::_fetch_json(md, first.get<std::string>() + ".json");
  if (!record) return Fetched<HpiLatest>::failure(record.transient);
  const nlohmann::json* topic = primary_topic(*record);
  if (!topic) return none;
  auto ref_month = topic->find("refMonth");
  auto average = number(*topic, "averagePrice");
  auto index = number(*topic, "housePriceIndex");
  auto change = number(*topic, "percentageAnnualChange");
  if (ref_month == topic->end() || !ref_month->is_string() || !average || !index || !change) {
    return none;
  }
  // The service gives the change in percent: 4.5 becomes 0.045. The month text is passed on as it
  // came; `compute_cagr` checks its form.
  return HpiLatest{ref_month->get<std::string>(), *average, *index, *change / 100.0};
}

Fetched<HpiMonth> fetch_month(MarketData& md, const std::string& month) {
  const auto none = Fetched<HpiMonth>::failure(false);
  auto record = detail::_fetch_json(
      md, base(md) + "/data/ukhpi/region/united-kingdom/month/" + month + ".json");
  if (!record) return Fetched<HpiMonth>::failure(record.transient);
  const nlohmann::json* topic = primary_topic(*record);
  if (!topic) return none;
  auto index = number(*topic, "housePriceIndex");
  auto average = number(*topic, "averagePrice");
  if (!index || !average) return none;
  return HpiMonth{*index, *average};
}

// The first day of a month written exactly as YYYY-MM.
std::optional<year_month_day> parse_month(const std::string& text) {
  // Settles the length first, so the fixed positions read below exist.
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  // `from_chars` would take a minus sign: without this loop "-202-05" would be read as the year
  // -202.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + 4, y);
  std::from_chars(text.data() + 5, text.data() + 7, m);
  year_month_day first{year{y} / month{m} / day{1}};
  // "2024-13" and "2024-00" pass the digit check and are refused here.
  if (!first.ok()) return std::nullopt;
  return first;
}

std::string format_month(year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()));
  return buf;
}

// Gives the `Fetched` rather than a plain optional, so that `compute_cagr` can see whether a
// missing month is worth asking for again soon.
Fetched<HpiMonth> month_at(MarketData& md, const std::string& month) {
  HpiKey key{"month", month};
  const auto now = MarketDataAccess::now(md);
  if (auto hit = cached<HpiMonth>(md, key, now)) return *hit;
  auto record = fetch_month(md, month);
  keep(md, key, record, now);
  return record;
}

// With a latest month of 2024-05 at index 150 and `years` 10, the past month is 2014-05. If its
// index is 100, the span is 3653 days, or 10.008 years of 365 days, and the rate is 1.5^(1/10.008)
// - 1, about 0.0413.
Fetched<HpiCagr> compute_cagr(MarketData& md, const HpiLatest& latest, int years) {
  const auto none = Fetched<HpiCagr>::failure(false);
  if (years <= 0) return none;
  auto latest_first = parse_month(latest.date);
  if (!latest_first) return none;
  year past_year = latest_first->year() - std::chrono::years{years};
  year_month_day past_first{past_year / latest_first->month() / day{1}};
  auto past = month_at(md, format_month(past_first));
  // Handing on the flag makes the growth entry as short-lived as the failed month behind it.
  if (!past) return Fetched<HpiCagr>::failure(past.transient);
  if (past->index == 0.0) return none;
  // Calendar days, so the leap days in the span count: ten years is 3652 or 3653 days.
  double actual_years =
      static_cast<double>((sys_days{*latest_first} - sys_days{past_first}).count()) / 365.0;
  double rate = std::pow(latest.index / past->index, 1.0 / actual_years) - 1.0;
  // A negative ratio under a fractional power gives NaN, which becomes a null here.
  if (!std::isfinite(rate)) return none;
  return HpiCagr{rate, years};
}

}  // namespace

namespace detail {

Fetched<nlohmann::json> _fetch_json(MarketData& md, const std::string& url) {
  // Having no fetch function is a lasting failure, since asking again would change nothing.
  if (!MarketDataAccess::can_fetch(md)) return Fetched<nlohmann::json>::failure(false);
  FetchRequest req;
  req.url = url;
  req.headers = {{"User-Agent", HPI_USER_AGENT}};
  req.read_timeout = HPI_TIMEOUT;
  return json_body(MarketDataAccess::fetch(md)(req));
}

}  // namespace detail

std::optional<HpiLatest> get_uk_hpi_latest(MarketData& md) {
  const auto now = MarketDataAccess::now(md);
  // A kept failure is a hit as well: `hit` is set, its `value` is null, and the network is not
  // asked.
  if (auto hit = cached<HpiLatest>(md, LATEST_KEY, now)) return hit->value;
  auto latest = fetch_latest(md);
  keep(md, LATEST_KEY, latest, now);
  return latest.value;
}

std::optional<HpiMonth> get_uk_hpi_at(MarketData& md, const std::string& month) {
  return month_at(md, month).value;
}

std::optional<HpiCagr> get_uk_hpi_cagr(MarketData& md, int years) {
  auto latest = get_uk_hpi_latest(md);
  // No growth entry is kept here: the null latest is kept under its own key.
  if (!latest) return std::nullopt;
  // The years alone are enough for a key, because the latest month they count back from is itself
  // kept for the run.
  HpiKey key{"cagr", std::to_string(years)};
  // Read after the latest month is in hand, since that lookup may have spent seconds on the
  // network.
  const auto now = MarketDataAccess::now(md);
  if (auto hit = cached<HpiCagr>(md, key, now)) return hit->value;
  auto growth = compute_cagr(md, *latest, years);
  keep(md, key, growth, now);
  return growth.value;
}

}  // namespace market
