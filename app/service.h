// The HTTP service: initialises the store, builds the route table over it, runs the middleware
// around every request (guards, handler, caching rule) and serves the front end. Everything it
// takes from its surroundings comes in ServiceOptions; it reads no environment of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "app/http.h"
#include "app/routes.h"
#include "app/settings.h"
#include "auth/lock.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// Requests larger than this are refused (413) before they reach a handler. A broker's ledger of
// a million orders runs to 60 MB in a narrow layout and to about twice that in a wide one.
inline constexpr size_t MAX_REQUEST_BYTES = 128u << 20;

// The answer (503) to a request that ran out of memory.
inline constexpr const char* OUT_OF_MEMORY_DETAIL =
    "This request needed more memory than the computer could give it.";

// Everything the service takes from its surroundings, fixed at initialisation.
struct ServiceOptions {
  std::filesystem::path data_dir;  // finance.db and the marker files; created when missing
  bool lock_gate = true;           // the request gate runs; off only for a development run
  std::string variant;             // KORVEL_APP_VARIANT ("terminal" or anything else)
  std::filesystem::path app_root;  // holds `static/`
  InstallSettings settings;
  TodayFn today = local_today;
  auth::WallClock wall_clock = auth::system_wall_clock;  // the lock state's idle clock
  size_t max_request_bytes = MAX_REQUEST_BYTES;          // larger bodies get 413
};

// The resource directory: the program's own directory when `static` stands beside it (a build
// tree), else the installation's `share/korvel` beside its `bin/`.
std::filesystem::path find_app_root(const std::filesystem::path& program_dir);

// The directory that holds the running program.
std::filesystem::path program_dir();

struct Service {
  // Fixes the lock state's PIN record and clock; `create_service` fills in the rest.
  Service(ServiceOptions service_options, portfolio::StorePaths store_paths);

  ServiceOptions options;
  portfolio::StorePaths store;
  auth::LockState lock_state;  // starts locked; the one lock state of the process
  std::filesystem::path static_dir;
  std::unique_ptr<market::MarketData> market;  // market-data and house-price lookups
  // Held by the dashboard load taking the day's backup; other loads go on without waiting.
  std::mutex daily_backup;
  std::vector<Route> routes;                   // bound to the members above
};

// Runs the store's initialisation and the service's: data directory, schema and migrations,
// first-run data, route table, static directory. Throws when any of them fails.
std::unique_ptr<Service> create_service(ServiceOptions options);

// The middleware and dispatch for one request; never throws.
void handle_request(Service& svc, const httplib::Request& req, httplib::Response& res);

// Hands every request the server receives to `handle_request`, and refuses bodies larger than
// the options' `max_request_bytes`.
void attach(Service& svc, httplib::Server& server);

}  // namespace app
