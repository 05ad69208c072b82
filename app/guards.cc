#include "app/guards.h"

#include <algorithm>

#include "app/cache_rule.h"
#include "app/http.h"
#include "finance_lib/common/text.h"

namespace app {

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "127.0.0.1:<port>"; on port 80 the port may be left out, as browsers leave it out there.
// No name is taken, "localhost" included: a name can resolve to an address another user holds.
// Browsers try ::1 first for "localhost"; another user listening on [::1] with our port would
// serve a page of "http://localhost:<port>", release the address, and that page's same-origin
// requests would fall back to us on 127.0.0.1 through the owner's browser, passing every other
// check. An address names only us.
bool is_loopback_authority(std::string_view authority, int port) {
  if (port <= 0) return false;
  constexpr std::string_view OWN_ADDRESS = "127.0.0.1";
  if (authority == std::string(OWN_ADDRESS) + ":" + std::to_string(port)) return true;
  return port == 80 && authority == OWN_ADDRESS;
}

// Whether the browser says another page sent the request. "same-site" is another port or
// scheme on this machine: another origin all the same. Reads are refused too: a foreign page's
// image or script request would otherwise count as activity and keep the lock open, and some
// reads write (the day's snapshot) or start lookups.
bool from_foreign_page(const httplib::Request& req, int port) {
  for (auto [it, end] = req.headers.equal_range("Sec-Fetch-Site"); it != end; ++it) {
    if (common::equals_ignoring_ascii_case(it->second, "cross-site") ||
        common::equals_ignoring_ascii_case(it->second, "same-site")) {
      return true;
    }
  }
  // No browser sends two Origins or an empty one; something that does is not one of our pages.
  const size_t origins = req.get_header_value_count("Origin");
  if (origins > 1) return true;
  const std::string origin = req.get_header_value("Origin");
  if (origins == 1 && origin.empty()) return true;
  if (req.method == "GET" || req.method == "HEAD") return false;
  return origins == 1 && !is_own_origin(origin, port);
}

}  // namespace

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
  // Exactly one Host: with two, which one counts would be up to whoever reads it. A missing
  // Host (HTTP/1.0) is refused too: every browser sends one, our window included.
  if (req.get_header_value_count("Host") != 1 || !is_own_host(req.get_header_value("Host"), port)) {
    send_error(res, 403, FOREIGN_HOST_DETAIL);
    refused = true;
  } else if (from_foreign_page(req, port)) {
    send_error(res, 403, FOREIGN_ORIGIN_DETAIL);
    refused = true;
  }
  if (refused) apply_cache_rule(req.path, res);
  return refused;
}

std::size_t body_limit(std::string_view path, std::size_t upload_limit) {
  auto ends_with = [path](std::string_view tail) {
    return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
  };
  const bool upload = path == "/api/import" ||
                      (path.starts_with("/api/accounts/") &&
                       (ends_with("/holdings/import") || ends_with("/holdings/csv/preview")));
  return upload ? upload_limit : std::min(upload_limit, MAX_JSON_BODY_BYTES);
}

bool refused_before_body(const httplib::Request& req, httplib::Response& res,
                         auth::LockState* lock, std::size_t upload_limit) {
  if (own_pages_only(req, res)) return true;
  if (lock && request_gate(*lock, req.path, res)) return true;
  const std::size_t limit = body_limit(req.path, upload_limit);
  if (req.has_header("Transfer-Encoding") && limit < upload_limit) {
    send_error(res, 411, "a request body must say its length (Content-Length)");
  } else if (req.get_header_value<std::uint64_t>("Content-Length") > limit) {
    send_error(res, 413, "request body too large");
  } else {
    return false;
  }
  apply_cache_rule(req.path, res);
  return true;
}

bool request_gate(auth::LockState& lock, const std::string& path, httplib::Response& res) {
  for (const char* p : UNGATED_PATHS) {
    if (path == p) return false;
  }
  for (const char* p : UNGATED_PREFIXES) {
    if (starts_with(path, p)) return false;
  }
  if (auth::is_locked(lock)) {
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
  auth::touch_activity(lock);
  return false;
}

}  // namespace app
