#include "app/service.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "app/account_routes.h"
#include "app/csv_routes.h"
#include "app/data_routes.h"
#include "app/lock_routes.h"
#include "app/market_routes.h"
#include "app/static_files.h"
#include "app/summary_routes.h"
#include "app/system_routes.h"
#include "finance_lib/common/text.h"
#include "finance_lib/store/onboarding.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Requests that match no route by method and path fall to the static files.
constexpr const char* NO_STORE_PATHS[] = {"/", "/app.js", "/style.css", "/lock.html"};
constexpr const char* NO_STORE_PREFIXES[] = {"/static", "/api", "/vendor"};

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "127.0.0.1:<port>" or "localhost:<port>"; on port 80 the port may be left out, as browsers
// leave it out there.
bool is_loopback_authority(std::string_view authority, int port) {
  if (port <= 0) return false;
  std::string with_port = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost"}) {
    if (common::equals_ignoring_ascii_case(authority, std::string(name) + with_port)) return true;
    if (port == 80 && common::equals_ignoring_ascii_case(authority, name)) return true;
  }
  return false;
}

// The route table, in the order routes are tried. Routes whose features are not built yet
// are simply absent.
std::vector<Route> route_table() {
  std::vector<Route> routes;
  auto add = [&](const char* method, const char* pattern, const char* name, Handler h) {
    routes.push_back(Route{method, pattern, name, std::move(h)});
  };
  add("GET", "/api/lock/status", "lock_status", lock_status);
  add("POST", "/api/lock/lock", "lock_now", lock_now);
  add("POST", "/api/lock/unlock-native", "unlock_native", unlock_native);
  add("POST", "/api/lock/unlock-pin", "unlock_pin", unlock_pin);
  add("POST", "/api/lock/set-pin", "set_pin", set_pin);
  add("GET", "/api/accounts", "list_accounts", list_accounts);
  add("POST", "/api/accounts", "create_account", create_account);
  add("POST", "/api/accounts/{account_id}/terms", "update_debt_terms", update_debt_terms);
  add("POST", "/api/accounts/{account_id}/liquidity", "update_liquidity", update_liquidity);
  add("DELETE", "/api/accounts/{account_id}", "delete_account", delete_account);
  add("POST", "/api/accounts/{account_id}/cashflow", "add_cashflow", add_cashflow);
  add("POST", "/api/accounts/{account_id}/valuation", "add_valuation", add_valuation);
  add("POST", "/api/accounts/{account_id}/holdings", "add_holding", add_holding);
  add("POST", "/api/accounts/{account_id}/holdings/import", "import_holdings_csv",
      import_holdings_csv);
  add("POST", "/api/accounts/{account_id}/holdings/csv/preview", "preview_holdings_csv",
      preview_holdings_csv);
  add("PUT", "/api/holdings/{holding_id}", "update_holding", update_holding);
  add("DELETE", "/api/holdings/{holding_id}", "delete_holding", delete_holding);
  add("GET", "/api/uk-hpi", "uk_hpi", uk_hpi);
  add("GET", "/api/accounts/{account_id}/history", "account_history", account_history);
  add("GET", "/api/summary", "get_summary", get_summary);
  add("GET", "/api/history", "get_history", get_history);
  add("GET", "/api/credit-scores", "list_credit_scores", list_credit_scores);
  add("POST", "/api/credit-scores", "create_credit_score", create_credit_score);
  add("DELETE", "/api/credit-scores/{score_id}", "remove_credit_score", remove_credit_score);
  add("GET", "/api/settings/{key}", "get_setting_value", get_setting_value);
  add("POST", "/api/settings/{key}", "set_setting_value", set_setting_value);
  add("GET", "/api/contributions", "list_contributions", list_contributions);
  add("POST", "/api/contributions", "create_contribution", create_contribution);
  add("DELETE", "/api/contributions/{contribution_id}", "remove_contribution", remove_contribution);
  add("GET", "/api/export", "export_data", export_data);
  add("POST", "/api/reset", "reset_data", reset_data);
  add("POST", "/api/import", "import_data", import_data);
  add("GET", "/api/onboarding/status", "onboarding_status", onboarding_status);
  add("POST", "/api/onboarding/tour-seen", "onboarding_tour_seen", onboarding_tour_seen);
  add("GET", "/api/sample-data", "get_sample_data", get_sample_data);
  add("GET", "/api/network-info", "network_info", network_info);
  add("GET", "/api/version", "app_version", app_version);
  add("GET", "/lock.html", "lock_page", lock_page);
  return routes;
}

void log_error(const httplib::Request& req, const std::string& what) {
  std::cerr << "ERROR " << req.method << " " << req.path << ": " << what << std::endl;
}

}  // namespace

std::chrono::sys_days local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  using namespace std::chrono;
  return sys_days(year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) /
                  day(static_cast<unsigned>(tm.tm_mday)));
}

fs::path program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

fs::path find_app_root(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir / "static", ec)) return dir;
  return dir.parent_path() / "share" / "korvel";
}

ServiceOptions options_from_env() {
  ServiceOptions o;
  o.data_dir_env = env_value("KORVEL_DATA_DIR");
  o.variant = env_value("KORVEL_APP_VARIANT").value_or("");
  o.app_root = find_app_root(program_dir());
  o.settings = read_install_settings();
  return o;
}

// The lock state comes up locked and fixes where its PIN record lives.
Service::Service(ServiceOptions service_options, store::StorePaths store_paths)
    : options(std::move(service_options)),
      store(std::move(store_paths)),
      lock_state(auth::pin_files(store.data_dir, options.settings.pin_key), options.wall_clock) {}

std::unique_ptr<Service> create_service(ServiceOptions options) {
  store::StorePaths paths = store::init_store(options.data_dir_env, options.app_root);
  auto svc = std::make_unique<Service>(std::move(options), std::move(paths));
  store::init_db(svc->store.db_path);
  // First run: the marker alone decides, and it is written only once the seeding has
  // committed, so a failed seeding is tried again at the next start.
  if (!store::has_onboarded(svc->store.data_dir)) {
    store::SampleIds seeded = store::seed_demo_data(svc->store.db_path, svc->options.today());
    store::record_sample_data(svc->store.data_dir, svc->store.db_path, seeded);
    store::mark_onboarded(svc->store.data_dir, svc->options.today());
  }
  // The markers say when the user started and looked around: the owner's business alone.
  for (const char* marker : {store::detail::ONBOARDED_FILE, store::detail::TOUR_FILE}) {
    store::restrict_to_owner(svc->store.data_dir / marker);
  }
  svc->enforce_gate = svc->options.data_dir_env && !svc->options.data_dir_env->empty();
  svc->routes = route_table();
  svc->market = std::make_unique<market::MarketData>(svc->options.settings.market_url,
                                                     svc->options.settings.hpi_url);
  svc->static_dir = svc->options.app_root / "static";
  std::error_code ec;
  if (!fs::is_directory(svc->static_dir, ec)) {
    throw std::runtime_error("static directory not found: " + svc->static_dir.string());
  }
  return svc;
}

namespace detail {

bool is_own_host(std::string_view host, int port) { return is_loopback_authority(host, port); }

bool is_own_origin(std::string_view origin, int port) {
  constexpr std::string_view SCHEME = "http://";
  if (!common::equals_ignoring_ascii_case(origin.substr(0, SCHEME.size()), SCHEME)) return false;
  return is_loopback_authority(origin.substr(SCHEME.size()), port);
}

bool own_pages_only(const httplib::Request& req, httplib::Response& res) {
  // The port the connection arrived on: right also for servers bound to a port the system chose.
  const int port = req.local_port;
  bool refused = false;
  if (!req.has_header("Host") || !is_own_host(req.get_header_value("Host"), port)) {
    // A missing Host (HTTP/1.0) is refused too: every browser sends one, our window included.
    send_error(res, 403, FOREIGN_HOST_DETAIL);
    refused = true;
  } else if (req.method != "GET" && req.method != "HEAD") {
    std::string site = req.get_header_value("Sec-Fetch-Site");
    bool foreign_origin =
        req.has_header("Origin") && !is_own_origin(req.get_header_value("Origin"), port);
    // "same-site" is another port or scheme on this machine: another origin all the same.
    if (foreign_origin || site == "cross-site" || site == "same-site") {
      send_error(res, 403, FOREIGN_ORIGIN_DETAIL);
      refused = true;
    }
  }
  if (refused) apply_cache_rule(req.path, res);
  return refused;
}

bool request_gate(Service& svc, const std::string& path, httplib::Response& res) {
  if (!svc.enforce_gate) return false;
  for (const char* p : UNGATED_PATHS) {
    if (path == p) return false;
  }
  for (const char* p : UNGATED_PREFIXES) {
    if (starts_with(path, p)) return false;
  }
  if (auth::is_locked(svc.lock_state)) {
    // Answered here, before the caching rule, so neither answer carries Cache-Control.
    if (starts_with(path, "/api")) {
      res.status = 401;
      res.set_content("locked", "text/plain; charset=utf-8");
    } else {
      res.set_redirect("/lock.html", 307);
    }
    return true;
  }
  // A lock that lands after the test above wins: touching does nothing while locked.
  auth::touch_activity(svc.lock_state);
  return false;
}

void apply_cache_rule(const std::string& path, httplib::Response& res) {
  bool no_store = false;
  for (const char* p : NO_STORE_PATHS) no_store = no_store || path == p;
  for (const char* p : NO_STORE_PREFIXES) no_store = no_store || starts_with(path, p);
  if (no_store) {
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
  }
}

}  // namespace detail

void handle_request(Service& svc, const httplib::Request& req, httplib::Response& res) {
  try {
    // Foreign pages are turned away before the lock gate, so they never count as activity.
    if (detail::own_pages_only(req, res)) return;
    if (detail::request_gate(svc, req.path, res)) return;
    std::map<std::string, std::string> params;
    const Route* route = nullptr;
    std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& r : svc.routes) {
      if (r.method == method && match_route(r.pattern, req.path, params)) {
        route = &r;
        break;
      }
    }
    try {
      if (route) {
        route->handler(Call{req, params, svc}, res);
      } else {
        serve_static(svc.static_dir, req, res);
      }
    } catch (const ApiError& e) {
      res = httplib::Response();
      send_error(res, e.status, e.detail);
    }
    detail::apply_cache_rule(req.path, res);
  } catch (const std::exception& e) {
    log_error(req, e.what());
    res = httplib::Response();
    res.status = 500;
    res.set_content("Internal Server Error", "text/plain");
  } catch (...) {
    log_error(req, "unknown failure");
    res = httplib::Response();
    res.status = 500;
    res.set_content("Internal Server Error", "text/plain");
  }
}

void attach(Service& svc, httplib::Server& server) {
  server.set_payload_max_length(svc.options.max_request_bytes);
  // One catch-all handler per method, so the body (and a multipart form) is read before
  // our own dispatch runs; httplib's own routing and file serving are not used.
  auto h = [&svc](const httplib::Request& req, httplib::Response& res) {
    handle_request(svc, req, res);
  };
  const std::string any = ".*";
  server.Get(any, h);
  server.Post(any, h);
  server.Put(any, h);
  server.Delete(any, h);
  // Requests without a body (no length, not chunked: an HTTP/1.1 request then has none) and
  // methods no route takes go straight to the middleware; httplib would refuse a bodiless
  // POST itself, and the static files answer other methods with 405.
  server.set_pre_routing_handler([&svc](const httplib::Request& req, httplib::Response& res) {
    bool routed_method = req.method == "GET" || req.method == "HEAD" || req.method == "POST" ||
                         req.method == "PUT" || req.method == "DELETE";
    bool has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    if (routed_method && has_body) return httplib::Server::HandlerResponse::Unhandled;
    handle_request(svc, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Refusals httplib makes itself before any route runs (a body over the size limit, a
  // malformed form) get the same {"detail": ...} shape as every other error.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_error(res, res.status,
                   res.status == 413 ? "request body too large" : reason_phrase(res.status));
        detail::apply_cache_rule(req.path, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                  std::exception_ptr) {
    log_error(req, "unexpected failure in the HTTP server");
    res.status = 500;
    res.set_content("Internal Server Error", "text/plain");
  });
}

}  // namespace app
