// libFuzzer target for the request-body reader: the first byte picks one of the routes' body
// types, the rest is the body. Any body must either read into the struct or be refused with one
// 422 whose detail names the problems; nothing else may escape. Whatever is read must be what
// the JSON says, member by member, under the strict conversion rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/account_routes.h"
#include "app/body.h"
#include "app/http.h"
#include "app/lock_routes.h"
#include "app/planning_routes.h"

namespace {

using nlohmann::json;

// Whether `v` fits a member of type V as the reader's rules say.
template <class V>
bool fits(const json& v) {
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::optional<std::string>>) {
    return v.is_string();
  } else if constexpr (std::is_same_v<V, double> || std::is_same_v<V, std::optional<double>>) {
    return v.is_number() && std::isfinite(v.get<double>());
  } else {
    return v.is_boolean();
  }
}

// The verdict the rules give for `text`, worked out without the reader: parsed when every
// required member is present and not null and every present value fits its member.
template <class T>
bool should_read(const std::string& text) {
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return false;
  for (const app::Field<T>& f : app::BodyFields<T>::get()) {
    auto it = body.find(f.name);
    if (it == body.end() || it->is_null()) {
      if (f.required) return false;
      continue;
    }
    bool ok = f.as_flag ? it->is_boolean()
                        : std::visit(
                              [&](auto ptr) {
                                T probe{};
                                return fits<std::remove_cvref_t<decltype(probe.*ptr)>>(*it);
                              },
                              f.member);
    if (!ok) return false;
  }
  return true;
}

// Every member of `out` holds the JSON's value, or the struct's default when absent or null.
template <class T>
void check_members(const T& out, const std::string& text) {
  json body = json::parse(text);
  const T defaults{};
  for (const app::Field<T>& f : app::BodyFields<T>::get()) {
    std::visit(
        [&](auto ptr) {
          using V = std::remove_cvref_t<decltype(out.*ptr)>;
          auto it = body.find(f.name);
          if (it == body.end() || it->is_null()) {
            if (!(out.*ptr == defaults.*ptr)) __builtin_trap();
            return;
          }
          if constexpr (std::is_same_v<V, std::string> ||
                        std::is_same_v<V, std::optional<std::string>>) {
            if (!(out.*ptr == it->template get<std::string>())) __builtin_trap();
          } else if constexpr (std::is_same_v<V, double> ||
                               std::is_same_v<V, std::optional<double>>) {
            // A flag's boolean is kept as 1 or 0.
            const double want =
                f.as_flag ? (it->template get<bool>() ? 1.0 : 0.0) : it->template get<double>();
            if (!(out.*ptr == want)) __builtin_trap();
          } else {
            if (!(out.*ptr == it->template get<bool>())) __builtin_trap();
          }
        },
        f.member);
  }
}

// A refusal is a 422 with a non-empty list of {loc, msg, type}, each loc starting at "body",
// and it can be written out as the response body.
void check_refusal(const app::ApiError& e) {
  if (e.status != 422 || !e.detail.is_array() || e.detail.empty()) __builtin_trap();
  for (const json& p : e.detail) {
    if (!p.is_object() || p.size() != 3) __builtin_trap();
    const json& loc = p.at("loc");
    if (!loc.is_array() || loc.empty() || loc.front() != "body") __builtin_trap();
    if (!p.at("msg").is_string() || !p.at("type").is_string()) __builtin_trap();
  }
  (void)json{{"detail", e.detail}}.dump();
}

template <class T>
void read_one(const std::string& text) {
  httplib::Request req;
  req.body = text;
  bool expected = should_read<T>(text);
  try {
    T out = app::read_body<T>(req);
    if (!expected) __builtin_trap();
    check_members(out, text);
  } catch (const app::ApiError& e) {
    if (expected) __builtin_trap();
    check_refusal(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      read_one<records::Account>(text);
      break;
    case 1:
      read_one<records::DebtTerms>(text);
      break;
    case 2:
      read_one<app::LiquidityIn>(text);
      break;
    case 3:
      read_one<records::Cashflow>(text);
      break;
    case 4:
      read_one<records::Valuation>(text);
      break;
    case 5:
      read_one<records::Holding>(text);
      break;
    case 6:
      read_one<app::CreditScoreIn>(text);
      break;
    case 7:
      read_one<app::SettingIn>(text);
      break;
    case 8:
      read_one<app::ContributionIn>(text);
      break;
    default:
      read_one<app::PinIn>(text);
      break;
  }
  return 0;
}
