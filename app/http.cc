/*
 * Carries a request from its path to a JSON answer. match_route copies the braced segments of a
 * path into a map, and Call reads that map, throwing ApiError with 422 when a segment is unusable.
 * The send functions write status and body straight into the response they are given and keep no
 * state between calls.
 */
#include "app/http.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "finance_lib/common/utf8.h"

namespace app {

namespace {

// Searches nested values depth first; iterating an object visits its values, so a NaN inside a
// list of points is found too.
template <class Json>
bool all_finite(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.template get<double>());
  if (j.is_structured()) {
    for (const auto& item : j) {
      if (!all_finite(item)) return false;
    }
  }
  return true;
}

template <class Json>
void send_json_impl(httplib::Response& res, const Json& body) {
  // The JSON library would write NaN or infinity as null, which a client could take for a missing
  // value. Checking first also means the throw leaves the response untouched.
  if (!all_finite(body)) throw std::runtime_error("a response held a number that is not finite");
  res.status = 200;
  // Text that is not UTF-8 reaches an answer only from a data file changed by hand; it is shown
  // with the replacement character rather than failing the answer it is in.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

}  // namespace

std::int64_t Call::int_param(const std::string& name) const {
  const std::string& text = text_param(name);
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars reads a minus sign but not a plus, so one leading plus is skipped: "+5" gives 5.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The end check refuses trailing text: "12a" parses 12 but stops before the "a". A lone "+" or a
  // number too large for 64 bits is caught through the error code.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw ApiError{422, nlohmann::json::array({{{"loc", {"path", name}},
                                                {"msg", "value is not a valid integer"},
                                                {"type", "type_error.integer"}}})};
  }
  return value;
}

const std::string& Call::text_param(const std::string& name) const {
  // The name must be one the matched pattern declares; at() throws std::out_of_range for another,
  // which is not a 422.
  const std::string& text = params.at(name);
  // A decoded path may hold any bytes, but what is stored or answered must be UTF-8 text.
  if (!common::is_utf8(text)) {
    throw ApiError{422, nlohmann::json::array({{{"loc", {"path", name}},
                                                {"msg", "value is not valid UTF-8 text"},
                                                {"type", "type_error.str"}}})};
  }
  return text;
}

bool match_route(std::string_view pattern, std::string_view path,
                 std::map<std::string, std::string>& params) {
  params.clear();
  // p walks the pattern and q the path. With "/a/{id}" and "/a/12", both reach 3, then the
  // parameter takes "12" and both jump to their ends.
  size_t p = 0, q = 0;
  while (p < pattern.size() && q < path.size()) {
    if (pattern[p] == '{') {
      size_t close = pattern.find('}', p);
      // Needs a closing brace for every opening one in the pattern.
      std::string name(pattern.substr(p + 1, close - p - 1));
      size_t seg_end = path.find('/', q);
      if (seg_end == std::string_view::npos) seg_end = path.size();
      if (seg_end == q) return false;  // a parameter never matches an empty segment
      params[name] = std::string(path.substr(q, seg_end - q));
      p = close + 1;
      q = seg_end;
    } else {
      if (pattern[p] != path[q]) return false;
      ++p;
      ++q;
    }
  }
  // Both must be used up: "/a/12/b" leaves "/b" over against "/a/{id}", and "/a/" leaves "{id}"
  // over. On false, params may still hold segments captured before the mismatch.
  return p == pattern.size() && q == path.size();
}

void send_json(httplib::Response& res, const nlohmann::ordered_json& body) {
  send_json_impl(res, body);
}

void send_json(httplib::Response& res, const nlohmann::json& body) { send_json_impl(res, body); }

// Uses the strict default of dump, unlike send_json, so detail must be valid UTF-8 or this throws.
void send_error(httplib::Response& res, int status, const nlohmann::json& detail) {
  res.status = status;
  res.set_content(nlohmann::json{{"detail", detail}}.dump(), "application/json");
}

int refusal_status(common::RefusalKind kind) {
  switch (kind) {
    case common::RefusalKind::not_found:
      return 404;
    case common::RefusalKind::column_choice:
      return 422;
    case common::RefusalKind::invalid:
    case common::RefusalKind::unreadable_file:
      return 400;
  }
  return 400;
}

void send_refusal(httplib::Response& res, const common::Refusal& refusal) {
  nlohmann::ordered_json body;
  body["detail"] = refusal.what();
  body["kind"] = common::kind_name(refusal.kind);
  // An absent field is written as null, so the member is present in every refusal.
  body["field"] = refusal.field ? nlohmann::ordered_json(*refusal.field) : nullptr;
  res.status = refusal_status(refusal.kind);
  res.set_content(body.dump(), "application/json");
}

namespace {

void send_plain_failure(httplib::Response& res, int status, const char* detail, const char* kind) {
  nlohmann::ordered_json body;
  body["detail"] = detail;
  body["kind"] = kind;
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

void send_store_damaged(httplib::Response& res) {
  send_plain_failure(res, 503, STORE_DAMAGED_DETAIL, "store_damaged");
}

void send_store_busy(httplib::Response& res) {
  send_plain_failure(res, 503, STORE_BUSY_DETAIL, "store_busy");
}

void send_disk_full(httplib::Response& res, const char* detail) {
  send_plain_failure(res, 507, detail, "disk_full");
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
  }
}

std::string raw_path(const httplib::Request& req) {
  // Without a "?", find gives npos and substr keeps the whole target.
  return req.target.substr(0, req.target.find('?'));
}

}  // namespace app
