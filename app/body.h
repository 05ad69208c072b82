// Request bodies: each request type is a plain struct with one declarative description of its
// members (name, member, required), read by one shared reader that reports every problem at
// once as a 422.
//
// Conversion is strict, so a request means exactly what it says: a number member takes a JSON
// number (integer or fraction, finite), never a string such as "12.5"; a boolean member takes
// true or false, never 0 or 1; a text member takes a JSON string only. Unknown members are
// ignored. An optional member that is missing or null keeps the struct's default. Text has a
// length limit: MAX_NOTE_CHARS for a member named "note" or "notes", MAX_TEXT_CHARS for every
// other (names, symbols, dates, codes), counted in characters.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/http.h"

namespace app {

// The deepest nesting of arrays and objects a request may send; no body of the API is more
// than three levels deep. Deeper text is refused while it is read, before its levels are built.
inline constexpr int MAX_JSON_DEPTH = 64;

// The longest text a member may hold: a name, a symbol or a code, and free notes. Stored text
// is shown on every dashboard, written to logs and compared on every load.
inline constexpr std::size_t MAX_TEXT_CHARS = 200;
inline constexpr std::size_t MAX_NOTE_CHARS = 2000;

struct JsonTooDeep : std::runtime_error {
  JsonTooDeep()
      : std::runtime_error("the JSON is nested more than " + std::to_string(MAX_JSON_DEPTH) +
                           " levels deep") {}
};

// Whether arrays and objects in `text` nest deeper than MAX_JSON_DEPTH. Brackets inside strings
// do not count; text that is not JSON is left to the parser.
bool nests_too_deep(std::string_view text);

// Parses text from a client as Json. Throws nlohmann's exceptions for text that is not JSON
// (invalid UTF-8 and numbers out of range included) and JsonTooDeep past MAX_JSON_DEPTH.
template <class Json>
Json parse_untrusted_json(const std::string& text) {
  // Checked in one pass before parsing: the parser would build every level first, and its
  // callback form costs many times the plain parse on a large import.
  if (nests_too_deep(text)) throw JsonTooDeep();
  return Json::parse(text);
}

template <class T>
using MemberPtr = std::variant<std::string T::*, std::optional<std::string> T::*, double T::*,
                               std::optional<double> T::*, bool T::*, std::optional<bool> T::*>;

template <class T>
struct Field {
  const char* name;
  MemberPtr<T> member;
  bool required;
  // A JSON boolean kept in a number member as 1 or 0, as the store keeps an account's `liquid`.
  bool as_flag = false;
};

// The members a body of type T is read from. A request type lists them in `static fields()`;
// a record of finance_lib/records, which knows nothing of requests, gets its list from a
// specialisation declared beside the routes that read it.
template <class T>
struct BodyFields {
  static decltype(auto) get() { return T::fields(); }
};

namespace detail {

enum class Kind { text, number, boolean };

// Checks one member's JSON value; gives the problem as (msg, type), or nothing when it fits.
// Text longer than `max_chars` characters does not fit.
std::optional<std::pair<std::string, std::string>> check_value(
    const nlohmann::json& value, Kind kind, std::size_t max_chars = MAX_TEXT_CHARS);
// The length limit of the text member `name`.
std::size_t max_chars_of(std::string_view name);
void add_problem(nlohmann::json& problems, const std::string& member, const std::string& msg,
                 const std::string& type);
// Parses the text as one JSON object; a 422 ApiError when it is not.
nlohmann::json parse_object(const std::string& text);

template <class T>
Kind kind_of(const Field<T>& f) {
  if (f.as_flag) return Kind::boolean;
  switch (f.member.index()) {
    case 0:
    case 1:
      return Kind::text;
    case 2:
    case 3:
      return Kind::number;
    default:
      return Kind::boolean;
  }
}

template <class T>
void assign(T& out, const MemberPtr<T>& m, const nlohmann::json& v) {
  std::visit(
      [&](auto ptr) {
        using V = std::remove_reference_t<decltype(out.*ptr)>;
        if constexpr (std::is_same_v<V, std::string> ||
                      std::is_same_v<V, std::optional<std::string>>) {
          out.*ptr = v.get<std::string>();
        } else if constexpr (std::is_same_v<V, double> ||
                             std::is_same_v<V, std::optional<double>>) {
          out.*ptr = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
        } else {
          out.*ptr = v.get<bool>();
        }
      },
      m);
}

}  // namespace detail

// Reads a body of type T from already parsed JSON; throws ApiError 422 naming every member
// that is missing, null where a value is required, or of the wrong type.
template <class T>
T read_json_as(const nlohmann::json& body) {
  nlohmann::json problems = nlohmann::json::array();
  if (!body.is_object()) {
    problems.push_back(
        {{"loc", {"body"}}, {"msg", "value is not a valid dict"}, {"type", "type_error.dict"}});
    throw ApiError{422, problems};
  }
  T out{};
  for (const Field<T>& f : BodyFields<T>::get()) {
    auto it = body.find(f.name);
    if (it == body.end() || it->is_null()) {
      if (f.required) {
        detail::add_problem(
            problems, f.name, it == body.end() ? "field required" : "none is not an allowed value",
            it == body.end() ? "value_error.missing" : "type_error.none.not_allowed");
      }
      continue;
    }
    if (auto problem = detail::check_value(*it, detail::kind_of(f), detail::max_chars_of(f.name))) {
      detail::add_problem(problems, f.name, problem->first, problem->second);
      continue;
    }
    detail::assign(out, f.member, *it);
  }
  if (!problems.empty()) throw ApiError{422, problems};
  return out;
}

// Reads the request's body as a T (see read_json_as); invalid JSON is a 422 too.
template <class T>
T read_body(const httplib::Request& req) {
  return read_json_as<T>(detail::parse_object(req.body));
}

}  // namespace app
