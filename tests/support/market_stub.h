// A loopback stand-in for the market-data service (Yahoo Finance's chart API, v8) and the
// house-price service (HM Land Registry's UK HPI linked data), speaking their wire formats
// from per-test data and logging every request it receives. Point `MarketData`, or the whole
// service through KORVEL_MARKET_URL / KORVEL_HPI_URL, at `url()`.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace test_support {

// Dated closes, ascending: {"YYYY-MM-DD", close}; a null close is served as null.
using StubCloses = std::vector<std::pair<std::string, std::optional<double>>>;

// One listing. Period requests ("5d", "1mo", "<n>y", "max") are cut from `closes` (the last
// five rows; the month, or n years, before the last row; everything) unless `periods` names
// the rows for that code. Date-range requests take the rows inside the range.
struct StubListing {
  StubCloses closes;
  std::map<std::string, StubCloses> periods;
  std::optional<std::string> currency = "USD";  // nothing: left out of `meta`
  std::optional<double> last_price;             // nothing: regularMarketPrice left out
  std::optional<std::int64_t> market_time;      // nothing: regularMarketTime left out
  int gmtoffset = -18000;                       // seconds east of UTC; rows are at 09:30 local
  int status = 200;                             // any other: every request answers it
  std::optional<int> retry_after;               // seconds, sent as Retry-After with `status`
};

// How the next requests fail, whatever they ask for (see `MarketStub::fail_next`).
struct StubFailure {
  int status = 429;                // the answer's status, when not `truncated`
  std::optional<int> retry_after;  // seconds, sent as Retry-After
  // A 200 whose body stops halfway, the connection closed before the declared length.
  bool truncated = false;
};

// A failure answering `status`, with a Retry-After of `retry_after` seconds when given.
inline StubFailure status_failure(int status, std::optional<int> retry_after = std::nullopt) {
  return StubFailure{status, retry_after, false};
}
// A 200 whose body is cut off.
inline StubFailure cut_body() { return StubFailure{200, std::nullopt, true}; }

// One logged request.
struct StubRequest {
  std::string target;  // path and query exactly as sent (still percent-encoded)
  std::string user_agent;
};

class MarketStub {
 public:
  MarketStub();  // serving on 127.0.0.1 and a port the system chose
  ~MarketStub();
  MarketStub(const MarketStub&) = delete;
  MarketStub& operator=(const MarketStub&) = delete;

  std::string url() const;  // http://127.0.0.1:<port>

  // Chart API. An unknown symbol answers 404 with `result` null and an `error` object.
  void set_listing(const std::string& symbol, StubListing listing);

  // House prices. A month record answers `result.primaryTopic` = `topic`; use `hpi_topic`.
  void set_hpi_month(const std::string& month, nlohmann::json topic);
  // Makes `month` the latest: the listing's one item is the month record's absolute address
  // (without ".json"); with `via_redirect` it is an address that redirects (301) there.
  void set_hpi_latest(const std::string& month, bool via_redirect = false);
  // The listing's `items` array exactly as given.
  void set_hpi_items(nlohmann::json items);

  // Every request for `path` (without query, as sent) answers `status` with a short text body.
  void set_status(const std::string& path, int status);
  // Every answer waits this long first.
  void set_latency(std::chrono::milliseconds latency);
  // The next `times` requests for `path` (without query, as sent; empty: any path) fail as
  // `failure` says, after those asked for earlier; they are logged like any other.
  void fail_next(StubFailure failure, int times = 1, const std::string& path = "");
  // Offline: nothing listens on the port, so connections are refused. Back online: the same
  // address answers again, with the same data.
  void set_offline(bool offline);

  std::vector<StubRequest> requests() const;
  std::vector<std::string> targets() const;  // the requests' targets, in order
  void clear_requests();

 private:
  void start(int port);  // 0: a port the system chooses
  void stop();
  void handle(const httplib::Request& req, httplib::Response& res);
  void chart(const std::string& symbol, const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mu_;
  std::map<std::string, StubListing> listings_;
  std::map<std::string, nlohmann::json> hpi_months_;
  nlohmann::json hpi_items_ = nlohmann::json::array();
  std::map<std::string, int> statuses_;
  std::chrono::milliseconds latency_{0};
  std::vector<std::pair<std::string, StubFailure>> failures_;  // path ("": any), in order
  std::vector<StubRequest> log_;

  std::unique_ptr<httplib::Server> server_;  // none while offline
  std::thread thread_;
  int port_ = 0;
};

// A month record's `primaryTopic` as the service writes it.
nlohmann::json hpi_topic(const std::string& month, double average_price, double index,
                         double percentage_annual_change);

// The path of a chart request with `query`, as the client sends it for a plain symbol.
std::string chart_target(const std::string& symbol, const std::string& query);

}  // namespace test_support
