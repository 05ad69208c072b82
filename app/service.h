// The HTTP service: initialises the store, registers the route table, runs the middleware
// around every request (request gate, handler, caching rule) and serves the front end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "app/http.h"
#include "app/settings.h"
#include "auth/lock.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/store/db.h"

namespace app {

// Requests larger than this are refused (413) before they reach a handler.
inline constexpr size_t MAX_REQUEST_BYTES = 64u << 20;

// Today's calendar date; passed in so tests can fix it.
using TodayFn = std::function<std::chrono::sys_days()>;

// Today's date on the local calendar.
std::chrono::sys_days local_today();

// Everything the service takes from its surroundings, fixed at initialisation.
struct ServiceOptions {
  std::optional<std::string> data_dir_env;  // KORVEL_DATA_DIR as found (absent, empty or a path)
  std::string variant;                      // KORVEL_APP_VARIANT ("terminal" or anything else)
  std::filesystem::path app_root;           // holds `static/`; also the fallback data directory
  InstallSettings settings;
  TodayFn today = local_today;
  auth::WallClock wall_clock = auth::system_wall_clock;  // the lock state's idle clock
  size_t max_request_bytes = MAX_REQUEST_BYTES;          // larger bodies get 413
};

// Reads the options from the process environment; `app_root` is found by `find_app_root`.
ServiceOptions options_from_env();

// The resource directory: the program's own directory when `static` stands beside it (a build
// tree), else the installation's `share/korvel` beside its `bin/`.
std::filesystem::path find_app_root(const std::filesystem::path& program_dir);

// The directory that holds the running program.
std::filesystem::path program_dir();

struct Service {
  // Fixes the lock state's PIN record and clock; `create_service` fills in the rest.
  Service(ServiceOptions service_options, store::StorePaths store_paths);

  ServiceOptions options;
  store::StorePaths store;
  auth::LockState lock_state;  // starts locked; the one lock state of the process
  std::filesystem::path static_dir;
  bool enforce_gate = false;
  std::vector<Route> routes;
  std::unique_ptr<market::MarketData> market;  // market-data and house-price lookups
};

// Runs the store's initialisation and the service's: data directory, schema and migrations,
// first-run data, route table, static directory. Throws when any of them fails.
std::unique_ptr<Service> create_service(ServiceOptions options);

// The middleware and dispatch for one request; never throws.
void handle_request(Service& svc, const httplib::Request& req, httplib::Response& res);

// Hands every request the server receives to `handle_request`, and refuses bodies larger than
// the options' `max_request_bytes`.
void attach(Service& svc, httplib::Server& server);

namespace detail {
// Paths the request gate always lets through: exact paths, and plain text prefixes (so
// "/api/lockx" and "/fontsy" pass too). Everything the lock page needs, and nothing else.
inline constexpr const char* UNGATED_PATHS[] = {"/lock.html", "/style.css", "/app.js",
                                                "/favicon.ico"};
inline constexpr const char* UNGATED_PREFIXES[] = {"/api/lock", "/vendor", "/static", "/fonts"};

// Refusal texts of `own_pages_only`.
inline constexpr const char* FOREIGN_HOST_DETAIL =
    "Requests must be addressed to 127.0.0.1 or localhost on this server's port.";
inline constexpr const char* FOREIGN_ORIGIN_DETAIL =
    "Requests that change data must come from Korvel's own pages.";

// Keeps web pages of other sites out, runs before everything else. A browser lets any page
// reach a loopback port (cross-site requests, DNS rebinding), so: a Host header other than
// 127.0.0.1:<port> or localhost:<port> (the port the request arrived on), or none at all, is
// refused; a request that may change state (any method but GET and HEAD) is refused when its
// Origin is present and not this server's own ("null" included) or its Sec-Fetch-Site is
// "cross-site" or "same-site". Answers 403 {"detail": ...} itself and gives true when refused.
bool own_pages_only(const httplib::Request& req, httplib::Response& res);
// Whether `host` (a Host header) names this server on `port`; host names ignore case.
bool is_own_host(std::string_view host, int port);
// Whether `origin` (an Origin header) is one this server's pages send from `port`.
bool is_own_origin(std::string_view origin, int port);

// The request gate, the middleware's next step: while locked, answers a gated request itself
// (401 "locked" under /api, else a 307 to /lock.html) and gives true; a gated request that
// passes while unlocked counts as activity. Does nothing when the gate is not enforced.
bool request_gate(Service& svc, const std::string& path, httplib::Response& res);
// Sets Cache-Control: no-store for the front end's main files and everything under /api.
void apply_cache_rule(const std::string& path, httplib::Response& res);
}  // namespace detail

}  // namespace app
