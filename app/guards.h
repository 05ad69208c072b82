// The guards every request passes before its handler: foreign pages are turned away first,
// then the lock screen's request gate answers for the handler while the data is locked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

#include "auth/lock.h"

namespace app {

// Paths the request gate always lets through: exact paths, and plain text prefixes (so
// "/api/lockx" and "/fontsy" pass too). Everything the lock page needs, and nothing else.
inline constexpr const char* UNGATED_PATHS[] = {"/lock.html", "/style.css", "/app.js",
                                                "/favicon.ico"};
inline constexpr const char* UNGATED_PREFIXES[] = {"/api/lock", "/vendor", "/js", "/fonts"};

// Refusal texts of `own_pages_only`.
inline constexpr const char* FOREIGN_HOST_DETAIL =
    "Requests must be addressed to 127.0.0.1 on this server's port (not localhost).";
inline constexpr const char* FOREIGN_ORIGIN_DETAIL = "Requests must come from Korvel's own pages.";

// Keeps web pages of other sites out, runs before everything else, the lock gate included, so
// nothing it refuses counts as activity. A browser lets any page reach a loopback port
// (cross-site requests, DNS rebinding), so it refuses: a request without exactly one Host
// header naming 127.0.0.1:<port> (the port the request arrived on; no name, not localhost); any
// request whose Sec-Fetch-Site is "cross-site" or "same-site" (in any case), or that carries
// more than one Origin or an empty one; and a request that may change state (any method but
// GET and HEAD) whose Origin is not this server's own ("null" included). Answers
// 403 {"detail": ...} itself and gives true when refused.
bool own_pages_only(const httplib::Request& req, httplib::Response& res);
// Whether `host` (a Host header) names this server on `port`: 127.0.0.1 only.
bool is_own_host(std::string_view host, int port);
// Whether `origin` (an Origin header) is one this server's pages send from `port`.
bool is_own_origin(std::string_view origin, int port);

// The largest body of a JSON request; only imports and CSV uploads take more.
inline constexpr std::size_t MAX_JSON_BODY_BYTES = 1u << 20;

// The most bytes the body of a request to `path` may hold: `upload_limit` for the import and
// the CSV upload and preview, MAX_JSON_BODY_BYTES for every other route.
std::size_t body_limit(std::string_view path, std::size_t upload_limit);

// Runs on a request's headers, before a byte of its body is read: `own_pages_only`, then the
// request gate when `lock` is given, then the body's size (413 past `body_limit`; 411 for a body
// of unannounced length to a JSON route: no browser sends one). Answers the refusal itself and
// gives true when refused; the connection is then closed with the body unread.
bool refused_before_body(const httplib::Request& req, httplib::Response& res,
                         auth::LockState* lock, std::size_t upload_limit);

// The request gate, for a service whose gate is on: while `lock` is locked, answers a gated
// request itself (401 "locked" under /api, else a 307 to /lock.html) and gives true; a gated
// request that passes while unlocked counts as activity.
bool request_gate(auth::LockState& lock, const std::string& path, httplib::Response& res);

}  // namespace app
