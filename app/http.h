// The HTTP edge: the edge's own error type, the one mapping of the domain's refusals to
// statuses, the route table's entry type, path matching with path parameters, and the helpers
// every handler uses to answer JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "finance_lib/common/refusal.h"

namespace app {

// A refusal of the HTTP edge itself (a path parameter or a body that cannot be read, a request
// too large): the client gets `status` and {"detail": detail}. The domain refuses with
// common::Refusal instead.
struct ApiError {
  int status;
  nlohmann::json detail;
};

// What a handler sees: the request and its path parameters by name. Whatever else a handler
// needs (the store's path, the market, the lock) is bound to it in the route table.
struct Call {
  const httplib::Request& req;
  const std::map<std::string, std::string>& params;

  // The integer path parameter `name`; a segment that is not an integer is a 422.
  std::int64_t int_param(const std::string& name) const;
  // The text path parameter `name`, decoded; a segment that is not UTF-8 is a 422.
  const std::string& text_param(const std::string& name) const;
};

using Handler = std::function<void(const Call&, httplib::Response&)>;

// One entry of the route table. `pattern` is a path whose segments in braces ("{account_id}")
// match exactly one non-empty segment.
struct Route {
  std::string method;
  std::string pattern;
  std::string name;
  Handler handler;
};

// Matches `path` against `pattern`; fills `params` and gives true on a match.
bool match_route(std::string_view pattern, std::string_view path,
                 std::map<std::string, std::string>& params);

// Answers 200 with `body` as JSON. A number that is not finite cannot be written as JSON and
// makes the answer fail (500) instead of sending a wrong value.
void send_json(httplib::Response& res, const nlohmann::ordered_json& body);
void send_json(httplib::Response& res, const nlohmann::json& body);

// Answers `status` with {"detail": detail}.
void send_error(httplib::Response& res, int status, const nlohmann::json& detail);

// The status of a domain refusal: 404 for not_found, 422 for column_choice, 400 for the rest.
int refusal_status(common::RefusalKind kind);

// Answers a domain refusal: its status, and {"detail": message, "kind": the kind's name,
// "field": the member at fault or null}.
void send_refusal(httplib::Response& res, const common::Refusal& refusal);

// What a person reads when the data file cannot be used, and what to do about it: a damaged
// file (503, kind "store_damaged"), a file another program holds (503, kind "store_busy") and a
// full disk (507, kind "disk_full"). Nothing was changed.
inline constexpr const char* STORE_DAMAGED_DETAIL =
    "Korvel's data file (finance.db) is damaged and cannot be read. Quit Korvel, then put back a "
    "backup copy of that file, or move it aside and import your latest export into the new one "
    "Korvel starts with.";
inline constexpr const char* STORE_BUSY_DETAIL =
    "Another program is using Korvel's data file (finance.db), so nothing was changed. Close "
    "that program, or the other copy of Korvel, and try again.";
inline constexpr const char* DISK_FULL_DETAIL =
    "The disk is full, so Korvel could not save. Free some space and try again.";

// Answers {"detail": STORE_DAMAGED_DETAIL, "kind": "store_damaged"} with 503.
void send_store_damaged(httplib::Response& res);
// Answers {"detail": STORE_BUSY_DETAIL, "kind": "store_busy"} with 503.
void send_store_busy(httplib::Response& res);
// Answers {"detail": detail, "kind": "disk_full"} with 507.
void send_disk_full(httplib::Response& res, const char* detail = DISK_FULL_DETAIL);

// The standard reason phrase of an HTTP status ("Not Found").
const char* reason_phrase(int status);

// The request path without its query string, as sent (still percent-encoded).
std::string raw_path(const httplib::Request& req);

}  // namespace app
