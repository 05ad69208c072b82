#include "app/service.h"

#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

#include "app/answer_headers.h"
#include "app/cache_rule.h"
#include "app/guards.h"
#include "app/static_files.h"
#include "finance_lib/common/refusal.h"
#include "finance_lib/common/text.h"
#include "finance_lib/portfolio/store_failure.h"
#include "port/files.h"
#include "port/process.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Every value is escaped: a path or a stored value inside a message could otherwise end the
// line and forge another, or send escape sequences to the terminal.
void log_error(const httplib::Request& req, const std::string& what) {
  std::cerr << "ERROR " << common::escape_for_log(req.method) << " "
            << common::escape_for_log(req.path) << ": " << common::escape_for_log(what)
            << std::endl;
}

// Runs the handler the request's method and path select, or the static files when none does,
// and turns the expected refusals (the edge's own and the domain's) into their statuses.
void dispatch(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> params;
  const Route* route = nullptr;
  std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const auto& r : svc.routes) {
    if (r.method == method && match_route(r.pattern, req.path, params)) {
      route = &r;
      break;
    }
  }
  auto refuse = [&](int status, const nlohmann::json& detail) {
    res = httplib::Response();
    send_error(res, status, detail);
  };
  try {
    if (route) {
      route->handler(Call{req, params}, res);
    } else {
      serve_static(svc.static_dir, req, res);
    }
  } catch (const ApiError& e) {
    refuse(e.status, e.detail);
  } catch (const common::Refusal& e) {
    res = httplib::Response();
    send_refusal(res, e);
  }
}

}  // namespace

fs::path program_dir() { return port::program_dir(); }

fs::path find_app_root(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir / "static", ec)) return dir;
  return dir.parent_path() / "share" / "korvel";
}

// The lock state comes up locked and fixes where its PIN record lives.
Service::Service(ServiceOptions service_options, portfolio::StorePaths store_paths)
    : options(std::move(service_options)),
      store(std::move(store_paths)),
      lock_state(auth::pin_files(store.data_dir, options.settings.pin_key), options.wall_clock) {}

std::unique_ptr<Service> create_service(ServiceOptions options) {
  const NowFn now = [clock = options.wall_clock] {
    return std::chrono::sys_seconds{std::chrono::seconds{static_cast<long long>(clock())}};
  };
  portfolio::StorePaths paths = portfolio::open_store(
      options.data_dir, options.today(), now(),
      [](const std::string& line) { std::cerr << common::escape_for_log(line) << '\n'; });
  auto svc = std::make_unique<Service>(std::move(options), std::move(paths));
  market::MarketOptions market_options;
  market_options.ca_file = svc->options.settings.ca_file;
  svc->market = std::make_unique<market::MarketData>(
      svc->options.settings.market_url, svc->options.settings.hpi_url, market::system_fetch,
      market::system_lookup_clock(), std::move(market_options));
  svc->static_dir = svc->options.app_root / "static";
  std::error_code ec;
  if (!fs::is_directory(svc->static_dir, ec)) {
    throw std::runtime_error("static directory not found: " + svc->static_dir.string());
  }
  svc->routes = route_table(RouteDeps{svc->store, *svc->market, svc->lock_state, svc->options.today,
                                      svc->options.variant, svc->static_dir,
                                      svc->options.settings.probe_ipv4, now,
                                      &svc->daily_backup});
  return svc;
}

namespace {

void answer(Service& svc, const httplib::Request& req, httplib::Response& res) {
  try {
    // Foreign pages are turned away before the lock gate, so they never count as activity.
    if (own_pages_only(req, res)) return;
    if (svc.options.lock_gate && request_gate(svc.lock_state, req.path, res)) return;
    dispatch(svc, req, res);
    apply_cache_rule(req.path, res);
  } catch (const std::bad_alloc&) {
    // One request that wanted more memory than there is fails alone; its memory is freed by
    // now, and the rest of the program carries on.
    log_error(req, "out of memory");
    res = httplib::Response();
    send_error(res, 503, OUT_OF_MEMORY_DETAIL);
  } catch (const portfolio::StoreError& e) {
    // A damaged data file, one held by another program past the busy wait, or a full disk is
    // said in words, with what to do; any other failure of the store is the plain 500 below.
    log_error(req, e.what());
    res = httplib::Response();
    if (e.kind == portfolio::StoreErrorKind::corrupt) {
      send_store_damaged(res);
    } else if (e.kind == portfolio::StoreErrorKind::busy) {
      send_store_busy(res);
    } else if (e.kind == portfolio::StoreErrorKind::full) {
      send_disk_full(res);
    } else {
      res.status = 500;
      res.set_content("Internal Server Error", "text/plain");
    }
  } catch (const port::DiskFull& e) {
    log_error(req, e.what());
    res = httplib::Response();
    send_disk_full(res);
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

}  // namespace

void handle_request(Service& svc, const httplib::Request& req, httplib::Response& res) {
  answer(svc, req, res);
  // After everything else: a refusal or a failure replaces the whole response on its way.
  apply_answer_headers(res);
}

void attach(Service& svc, httplib::Server& server) {
  server.set_payload_max_length(svc.options.max_request_bytes);
  // Answers the library makes itself (a malformed request, an oversized body) start from
  // these; those that pass through our code get them again at the end.
  server.set_default_headers(answer_headers());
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
    if (routed_method && has_body) {
      // A body is read only for a request its headers do not already refuse.
      if (!refused_before_body(req, res, svc.options.lock_gate ? &svc.lock_state : nullptr,
                               svc.options.max_request_bytes)) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      apply_answer_headers(res);
      return httplib::Server::HandlerResponse::Handled;
    }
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
        apply_cache_rule(req.path, res);
        apply_answer_headers(res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
          // Reading a body too large for the memory left fails that request alone.
          log_error(req, "out of memory");
          res = httplib::Response();
          send_error(res, 503, OUT_OF_MEMORY_DETAIL);
          apply_answer_headers(res);
          return;
        } catch (...) {
        }
        log_error(req, "unexpected failure in the HTTP server");
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        apply_answer_headers(res);
      });
}

}  // namespace app
