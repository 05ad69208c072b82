/*
 * Serves canned market and house-price data over loopback HTTP from a server that runs on its own
 * thread. Every GET reaches `handle`, which logs it, waits out the latency, then tries the queued
 * failures, the fixed statuses and last the routes by path, passing chart requests on to `chart`.
 * The setters and the request handlers run on different threads and share the maps, the failure
 * queue and the log under `mu_`. `start` and `stop` work outside that lock, and `port_` outlives a
 * stop so that the same address can come back.
 */
#include "tests/support/market_stub.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace test_support {

namespace {

using namespace std::chrono;
using nlohmann::json;

const std::string CHART_PREFIX = "/v8/finance/chart/";
const std::string HPI_LISTING = "/data/ukhpi/region/united-kingdom.json";
const std::string HPI_MONTH_PREFIX = "/data/ukhpi/region/united-kingdom/month/";
const std::string HPI_MOVED_PREFIX = "/moved/month/";

sys_days parse_day(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  // Needs three numbers joined by dashes; anything less throws, so a mistyped date in a test's
  // data does not pass as an empty one.
  if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) {
    throw std::invalid_argument("stub date is not YYYY-MM-DD: " + text);
  }
  return sys_days(year{y} / month{m} / day{d});
}

std::int64_t timestamp(const std::string& date, int gmtoffset) {
  // 09:30 at the exchange, as the service stamps a daily row.
  auto local = sys_seconds(parse_day(date)) + hours{9} + minutes{30};
  // The offset counts seconds east of UTC, so subtracting it turns local time into UTC: 2025-01-31
  // with -18000 is 09:30 local, 14:30 UTC, 1738333800.
  return local.time_since_epoch().count() - gmtoffset;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The length test comes first because the unsigned subtraction below would wrap for a string
  // shorter than the suffix.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Without a '?', `find` gives npos and the whole target is kept. The result is still
// percent-encoded.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

void answer_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json;charset=utf-8");
}

json chart_error(const std::string& code, const std::string& description) {
  // The JSON library reads a braced list of pairs that each start with a string as an object, so
  // the nesting here gives {"chart": {"result": null, "error": {...}}}.
  return {
      {"chart", {{"result", nullptr}, {"error", {{"code", code}, {"description", description}}}}}};
}

// The rows a period code selects from the full history.
StubCloses cut_period(const StubListing& l, const std::string& period) {
  // Rows named for a code win over any computation, even when `closes` is empty.
  if (auto it = l.periods.find(period); it != l.periods.end()) return it->second;
  const StubCloses& all = l.closes;
  if (all.empty() || period == "max") return all;
  if (period == "5d" || period == "1d") {
    std::size_t n = period == "5d" ? 5 : 1;
    // With fewer than `n` rows everything is returned, since stepping back `n` from the end would
    // pass the beginning.
    return StubCloses(all.size() > n ? all.end() - static_cast<std::ptrdiff_t>(n) : all.begin(),
                      all.end());
  }
  // The window is measured back from the last row, not from the current date, so results do not
  // change with the day the tests run.
  year_month_day last{parse_day(all.back().first)};
  year_month_day back;
  if (period == "1mo") {
    back = last - months{1};
  } else if (ends_with(period, "y")) {
    // "10y" gives 10. Codes that match no branch, such as "3mo", select no rows.
    back = last - years{std::stoi(period.substr(0, period.size() - 1))};
  } else {
    return {};
  }
  // A day the earlier month lacks (the 31st, the 29th of February) becomes its last day.
  sys_days from = back.ok()
                      ? sys_days(back)
                      : sys_days(year_month_day_last(back.year(), month_day_last(back.month())));
  StubCloses out;
  for (const auto& row : all) {
    // The first day counts: with a last row on 2025-03-31, "1mo" lands on 2025-02-31, is pulled
    // back to 2025-02-28, and a row of that day is kept.
    if (parse_day(row.first) >= from) out.push_back(row);
  }
  return out;
}

}  // namespace

json hpi_topic(const std::string& month, double average_price, double index,
               double percentage_annual_change) {
  return {
      {"_about", "http://landregistry.data.gov.uk/data/ukhpi/region/united-kingdom/month/" + month},
      {"averagePrice", average_price},
      {"housePriceIndex", index},
      {"percentageAnnualChange", percentage_annual_change},
      {"refMonth", month},
      {"refRegion", {{"_about", "http://landregistry.data.gov.uk/id/region/united-kingdom"}}}};
}

std::string chart_target(const std::string& symbol, const std::string& query) {
  // The symbol goes in unencoded, so a caller comparing with logged targets must pass it already
  // encoded if it holds reserved characters.
  return CHART_PREFIX + symbol + "?" + query;
}

MarketStub::MarketStub() { start(0); }

MarketStub::~MarketStub() { stop(); }

void MarketStub::start(int port) {
  auto server = std::make_unique<httplib::Server>();
  // One request per connection: a kept-alive connection holds the server's stop until its idle
  // time-out, seconds per test.
  server->set_keep_alive_max_count(1);
  server->Get(".*",
              [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  if (port == 0) {
    // Binding happens before the thread starts, so the port is known, and a failure is thrown to
    // the caller, before anything serves.
    port_ = server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stub: cannot bind a loopback port");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("stub: cannot bind port " + std::to_string(port) + " again");
  }
  // Stored only once bound: if a bind throws, `server_` stays empty and a later `stop` has nothing
  // to join.
  server_ = std::move(server);
  // The thread borrows a raw pointer, which `stop` honours by joining before it frees the server.
  // The wait below matters too: stopping a server that is not yet running has no effect, and the
  // join would then hang.
  thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(milliseconds(1));
}

void MarketStub::stop() {
  // Makes a second stop harmless, as when the stub is destroyed while offline.
  if (!server_) return;
  server_->stop();
  thread_.join();
  server_.reset();
}

// Does not take `mu_`: stopping waits for requests in progress, and those need the lock to finish.
void MarketStub::set_offline(bool offline) {
  if (offline) {
    stop();
  } else if (!server_) {
    // `port_` is nonzero after construction, so this rebinds the old port instead of asking for a
    // new one.
    start(port_);
  }
}

void MarketStub::fail_next(StubFailure failure, int times, const std::string& path) {
  std::lock_guard lock(mu_);
  // One entry per failing request, each removed when used; a count of zero or less adds nothing.
  for (int i = 0; i < times; ++i) failures_.emplace_back(path, failure);
}

std::string MarketStub::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MarketStub::set_listing(const std::string& symbol, StubListing listing) {
  std::lock_guard lock(mu_);
  listings_[symbol] = std::move(listing);
}

void MarketStub::set_hpi_month(const std::string& month, json topic) {
  std::lock_guard lock(mu_);
  hpi_months_[month] = std::move(topic);
}

void MarketStub::set_hpi_latest(const std::string& month, bool via_redirect) {
  std::lock_guard lock(mu_);
  // `url()` reads `port_` without locking, so it can be called while `mu_` is held.
  hpi_items_ = json::array({url() + (via_redirect ? HPI_MOVED_PREFIX : HPI_MONTH_PREFIX) + month});
}

void MarketStub::set_hpi_items(json items) {
  std::lock_guard lock(mu_);
  hpi_items_ = std::move(items);
}

void MarketStub::set_status(const std::string& path, int status) {
  std::lock_guard lock(mu_);
  statuses_[path] = status;
}

void MarketStub::set_latency(milliseconds latency) {
  std::lock_guard lock(mu_);
  latency_ = latency;
}

std::vector<StubRequest> MarketStub::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

std::vector<std::string> MarketStub::targets() const {
  std::vector<std::string> out;
  // `requests()` locks and returns a copy. Taking `mu_` here as well would deadlock, because the
  // mutex is not recursive.
  for (const auto& r : requests()) out.push_back(r.target);
  return out;
}

void MarketStub::clear_requests() {
  std::lock_guard lock(mu_);
  log_.clear();
}

void MarketStub::handle(const httplib::Request& req, httplib::Response& res) {
  milliseconds latency;
  {
    std::lock_guard lock(mu_);
    log_.push_back(StubRequest{req.target, req.get_header_value("User-Agent")});
    // Copied out so that the sleep happens without the lock; otherwise one slow answer would hold
    // up the setters, the log readers and the other requests.
    latency = latency_;
  }
  if (latency.count() > 0) std::this_thread::sleep_for(latency);

  // Held to the end, covering `chart` and the references into the maps. State is read after the
  // wait, so a setter called during the latency still affects this answer.
  std::lock_guard lock(mu_);
  // Takes the oldest entry that fits and leaves the others: with "/a" then "" queued, a request
  // for "/b" uses up the second and "/a" keeps waiting.
  auto failing = std::find_if(failures_.begin(), failures_.end(), [&](const auto& entry) {
    return entry.first.empty() || entry.first == path_of(req.target);
  });
  if (failing != failures_.end()) {
    // Copied because the erase destroys the entry.
    StubFailure f = failing->second;
    failures_.erase(failing);
    if (f.truncated) {
      // Declares a body twice as long as what is sent, then drops the connection.
      std::string half = R"({"chart":{"result":[{"meta":{"currency":"USD","regularMa)";
      // The provider runs after this method returns, so it owns a copy of `half`. Its first call
      // sends those bytes; the next has a nonzero offset and returns false, which aborts the
      // transfer short of the declared length.
      res.set_content_provider(half.size() * 2, "application/json",
                               [half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(half.data(), half.size());
                                 return offset == 0;
                               });
      return;
    }
    res.status = f.status;
    if (f.retry_after) res.set_header("Retry-After", std::to_string(*f.retry_after));
    res.set_content("status " + std::to_string(f.status), "text/plain");
    return;
  }
  if (auto it = statuses_.find(path_of(req.target)); it != statuses_.end()) {
    res.status = it->second;
    res.set_content("status " + std::to_string(it->second), "text/plain");
    return;
  }
  // Routing and listing lookup use the decoded path, while failures and statuses match the encoded
  // one: a listing is stored as "^X" but its status is set for "/v8/finance/chart/%5EX".
  const std::string& path = req.path;  // decoded
  if (starts_with(path, CHART_PREFIX)) {
    chart(path.substr(CHART_PREFIX.size()), req, res);
  } else if (path == HPI_LISTING) {
    answer_json(res, 200,
                {{"format", "linked-data-api"},
                 {"version", "0.2"},
                 {"result",
                  {{"_about", "http://landregistry.data.gov.uk" + HPI_LISTING + "?_pageSize=1"},
                   {"items", hpi_items_},
                   {"itemsPerPage", 1},
                   {"page", 0},
                   {"startIndex", 1}}}});
  } else if (starts_with(path, HPI_MONTH_PREFIX) && ends_with(path, ".json")) {
    // The 5 is the length of ".json", so ".../month/2024-11.json" gives "2024-11". Prefix and
    // suffix cannot overlap, so the length never goes below zero.
    std::string month =
        path.substr(HPI_MONTH_PREFIX.size(), path.size() - HPI_MONTH_PREFIX.size() - 5);
    auto it = hpi_months_.find(month);
    if (it == hpi_months_.end()) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    answer_json(
        res, 200,
        {{"format", "linked-data-api"},
         {"version", "0.2"},
         {"result",
          {{"_about", "http://landregistry.data.gov.uk" + path}, {"primaryTopic", it->second}}}});
  } else if (starts_with(path, HPI_MOVED_PREFIX)) {
    res.status = 301;
    // The rest of the path is carried over, so a ".json" ending survives the redirect; without it
    // the month route would not match.
    res.set_header("Location", url() + HPI_MONTH_PREFIX + path.substr(HPI_MOVED_PREFIX.size()));
  } else {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
  }
}

// Caller holds mu_.
void MarketStub::chart(const std::string& symbol, const httplib::Request& req,
                       httplib::Response& res) {
  auto it = listings_.find(symbol);
  if (it == listings_.end()) {
    answer_json(res, 404, chart_error("Not Found", "No data found, symbol may be delisted"));
    return;
  }
  const StubListing& l = it->second;
  if (l.retry_after && l.status != 200)
    res.set_header("Retry-After", std::to_string(*l.retry_after));
  // This status answers in plain text, unlike the JSON errors around it, so a client cannot count
  // on parsing the body.
  if (l.status == 429) {
    res.status = 429;
    res.set_content("Too Many Requests\r\n", "text/plain");
    return;
  }
  if (l.status != 200) {
    answer_json(res, l.status, chart_error("Internal Server Error", "stub failure"));
    return;
  }

  StubCloses rows;
  std::string range = req.get_param_value("range");
  // Either parameter selects the date form, but both are needed: an absent one reads as an empty
  // string, on which `stoll` throws.
  if (req.has_param("period1") || req.has_param("period2")) {
    std::int64_t p1 = std::stoll(req.get_param_value("period1"));
    std::int64_t p2 = std::stoll(req.get_param_value("period2"));
    if (p1 > p2) {
      answer_json(
          res, 400,
          chart_error("Bad Request", "Invalid input - start date cannot be after end date."));
      return;
    }
    for (const auto& row : l.closes) {
      std::int64_t t = timestamp(row.first, l.gmtoffset);
      // Half-open: a row stamped exactly `period1` is in, one stamped exactly `period2` is out,
      // and equal bounds give an empty answer rather than an error.
      if (t >= p1 && t < p2) rows.push_back(row);
    }
  } else {
    rows = cut_period(l, range);
  }

  json meta = {{"symbol", symbol},           {"exchangeName", "NMS"},
               {"instrumentType", "EQUITY"}, {"gmtoffset", l.gmtoffset},
               {"timezone", "EST"},          {"exchangeTimezoneName", "America/New_York"},
               {"dataGranularity", "1d"},    {"range", range}};
  if (l.currency) meta["currency"] = *l.currency;
  if (l.last_price) meta["regularMarketPrice"] = *l.last_price;
  if (l.market_time) meta["regularMarketTime"] = *l.market_time;

  json result = {{"meta", meta}};
  if (rows.empty()) {
    // The service leaves out the timestamps and the quote's columns when it has no rows.
    result["indicators"] = {{"quote", json::array({json::object()})}};
  } else {
    json ts = json::array(), close = json::array(), volume = json::array();
    for (const auto& [date, value] : rows) {
      ts.push_back(timestamp(date, l.gmtoffset));
      // A missing close still adds a null to each column, keeping index i of every array on the
      // same day as timestamp i.
      close.push_back(value ? json(*value) : json(nullptr));
      volume.push_back(value ? json(1000) : json(nullptr));
    }
    result["timestamp"] = ts;
    // One series serves as open, high, low, close and adjusted close, so the data cannot express
    // intraday ranges or adjustments.
    result["indicators"] = {{"quote", json::array({{{"open", close},
                                                    {"high", close},
                                                    {"low", close},
                                                    {"close", close},
                                                    {"volume", volume}}})},
                            {"adjclose", json::array({{{"adjclose", close}}})}};
  }
  answer_json(res, 200, {{"chart", {{"result", json::array({result})}, {"error", nullptr}}}});
}

}  // namespace test_support
