#include "finance_lib/market/chart_client.h"

#include <cstdint>

namespace market {

namespace {

using namespace std::chrono;

// The service turns away clients that do not look like a browser.
constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

std::string percent_encode(const std::string& text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

// The chart request address for `symbol` (percent-encoded) with `query` appended.
std::string chart_url(const std::string& base_url, const std::string& symbol,
                      const std::string& query) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/v8/finance/chart/" + percent_encode(symbol) + "?" + query;
}

// A chart document's first result; nothing when it is not one.
std::optional<nlohmann::json> chart_result(const nlohmann::json& doc) {
  if (!doc.is_object()) return std::nullopt;
  auto chart = doc.find("chart");
  if (chart == doc.end() || !chart->is_object()) return std::nullopt;
  auto error = chart->find("error");
  if (error != chart->end() && !error->is_null()) return std::nullopt;
  auto result = chart->find("result");
  if (result == chart->end() || !result->is_array() || result->empty()) return std::nullopt;
  if (!(*result)[0].is_object()) return std::nullopt;
  return (*result)[0];
}

// Notes whether a parse failed only because the text ran out.
struct EndOfInputProbe {
  using json = nlohmann::json;
  std::size_t size = 0;
  bool ran_out = false;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    ran_out = position > size;
    return false;
  }
};

// Whether `body` is the start of a JSON document that stops before its end.
bool ends_too_soon(const std::string& body) {
  EndOfInputProbe probe;
  probe.size = body.size();
  nlohmann::json::sax_parse(body, &probe);
  return probe.ran_out;
}

// Reads a chart result's rows; nothing when they are malformed.
std::optional<History> read_history(const nlohmann::json& result) {
  History rows;
  auto ts = result.find("timestamp");
  // The service leaves the timestamps out altogether when it has no rows.
  if (ts == result.end() || ts->is_null()) return rows;
  if (!ts->is_array()) return std::nullopt;

  std::int64_t offset = 0;
  if (auto meta = result.find("meta"); meta != result.end() && meta->is_object()) {
    if (auto g = meta->find("gmtoffset"); g != meta->end() && !g->is_null()) {
      if (!g->is_number_integer()) return std::nullopt;
      offset = g->get<std::int64_t>();
    }
  }

  const nlohmann::json* closes = nullptr;
  auto ind = result.find("indicators");
  if (ind != result.end() && ind->is_object()) {
    auto quote = ind->find("quote");
    if (quote != ind->end() && quote->is_array() && !quote->empty() && (*quote)[0].is_object()) {
      auto c = (*quote)[0].find("close");
      if (c != (*quote)[0].end()) closes = &*c;
    }
  }
  if (ts->empty()) return rows;
  if (!closes || !closes->is_array() || closes->size() != ts->size()) return std::nullopt;

  for (std::size_t i = 0; i < ts->size(); ++i) {
    const auto& t = (*ts)[i];
    const auto& c = (*closes)[i];
    if (!t.is_number_integer()) return std::nullopt;
    if (c.is_null()) continue;  // a day without a close (a halt, a partial day)
    if (!c.is_number()) return std::nullopt;
    // The row's date is the exchange's calendar day: its timestamp in the exchange's zone.
    sys_seconds local{seconds{t.get<std::int64_t>() + offset}};
    rows.push_back(PriceRow{floor<days>(local), c.get<double>()});
  }
  return rows;
}

// One GET of the chart API; the first result of a 2xx chart document, else a failure.
Fetched<nlohmann::json> fetch_result(const ChartService& svc, const std::string& symbol,
                                     const std::string& query) {
  using Failure = Fetched<nlohmann::json>;
  if (!svc.fetch) return Failure::failure(false);
  FetchRequest req;
  req.url = chart_url(svc.base_url, symbol, query);
  req.headers = {{"User-Agent", USER_AGENT}, {"Accept", "application/json"}};
  auto doc = json_body(svc.fetch(req));
  if (!doc) return doc;
  auto result = chart_result(*doc);
  if (!result) return Failure::failure(false);
  if (svc.on_meta) {
    if (auto meta = result->find("meta"); meta != result->end() && meta->is_object()) {
      svc.on_meta(symbol, *meta);
    }
  }
  return std::move(*result);
}

Fetched<History> fetch_history(const ChartService& svc, const std::string& symbol,
                               const std::string& query) {
  auto result = fetch_result(svc, symbol, query);
  if (!result) return Fetched<History>::failure(result.transient);
  auto rows = read_history(*result);
  if (!rows) return Fetched<History>::failure(false);
  return std::move(*rows);
}

std::int64_t unix_seconds(sys_days day) {
  return duration_cast<seconds>(day.time_since_epoch()).count();
}

}  // namespace

Fetched<nlohmann::json> json_body(const FetchResult& result) {
  using Failure = Fetched<nlohmann::json>;
  if (!result.success()) return Failure::failure(transient(result));
  // The parser refuses text that is not UTF-8 as well as text that is not JSON.
  auto doc = nlohmann::json::parse(result.body, nullptr, false);
  if (doc.is_discarded()) return Failure::failure(ends_too_soon(result.body));
  return doc;
}

Fetched<History> history_by_period(const ChartService& svc, const std::string& symbol,
                                   const std::string& period) {
  return fetch_history(svc, symbol, "range=" + period + "&interval=1d");
}

Fetched<History> history_by_range(const ChartService& svc, const std::string& symbol,
                                  year_month_day start, year_month_day end) {
  sys_days first{start};
  sys_days last{end};
  if (!start.ok() || !end.ok() || last < first) return Fetched<History>::failure(false);
  // period2 is exclusive at the service, so it is the day after `end` at 00:00 UTC.
  return fetch_history(svc, symbol,
                       "period1=" + std::to_string(unix_seconds(first)) + "&period2=" +
                           std::to_string(unix_seconds(last + days{1})) + "&interval=1d");
}

Fetched<Quote> get_quote(const ChartService& svc, const std::string& symbol) {
  auto result = fetch_result(svc, symbol, "range=1d&interval=1d");
  if (!result) return Fetched<Quote>::failure(result.transient);
  Quote q;
  if (auto meta = result->find("meta"); meta != result->end() && meta->is_object())
    q.meta = *meta;
  else
    q.meta = nlohmann::json::object();
  return q;
}

std::optional<double> read_last_price(const Quote& quote) {
  if (!quote.meta.is_object()) return std::nullopt;
  auto p = quote.meta.find("regularMarketPrice");
  if (p == quote.meta.end() || !p->is_number()) return std::nullopt;
  return p->get<double>();
}

std::optional<std::string> read_currency(const Quote& quote) {
  if (!quote.meta.is_object()) return std::nullopt;
  auto c = quote.meta.find("currency");
  if (c == quote.meta.end() || !c->is_string()) return std::nullopt;
  return c->get<std::string>();
}

std::optional<std::int64_t> read_market_time(const Quote& quote) {
  if (!quote.meta.is_object()) return std::nullopt;
  auto t = quote.meta.find("regularMarketTime");
  if (t == quote.meta.end() || !t->is_number_integer()) return std::nullopt;
  return t->get<std::int64_t>();
}

}  // namespace market
