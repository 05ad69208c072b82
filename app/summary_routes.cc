#include "app/summary_routes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/service.h"
#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"
#include "finance_lib/common/text.h"
#include "finance_lib/store/settings.h"
#include "finance_lib/store/snapshots.h"
#include "finance_lib/valuation/summary.h"
#include "finance_lib/valuation/xirr.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number: sign, digits with an optional fraction (at least one digit in all),
// optional exponent. No hexadecimal, no "inf" or "nan".
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// Category -> value in the order categories first appear; debts under "debt" as stored.
store::Breakdown category_breakdown(const std::vector<valuation::ComputedAccount>& accounts) {
  store::Breakdown out;
  for (const auto& a : accounts) {
    if (!a.current_value || *a.current_value == 0.0) continue;
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const auto& entry) { return entry.first == a.category; });
    if (it == out.end()) {
      out.emplace_back(a.category, *a.current_value);
    } else {
      it->second += *a.current_value;
    }
  }
  return out;
}

}  // namespace

namespace detail {

std::optional<double> forecast_cap_years(std::optional<double> track_years) {
  if (!track_years || *track_years == 0.0) return std::nullopt;
  return *track_years * TRACK_RECORD_MULTIPLE;
}

std::vector<int> personal_horizons(std::optional<double> cap) {
  std::vector<int> out;
  for (int years : valuation::FORECAST_YEARS) {
    if (!cap || years <= *cap) out.push_back(years);
  }
  return out;
}

std::optional<double> read_salary(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = common::trim_white_space(*text, common::WhiteSpace::ascii);
  // A cleared field may be stored as blanks; that is no salary, not a broken one.
  if (s.empty()) return std::nullopt;
  auto fail = [&]() -> std::runtime_error {
    return std::runtime_error("setting \"annual_salary\" is not a number: \"" + *text + "\"");
  };
  if (!is_decimal(s)) throw fail();
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) throw fail();
  return value;
}

}  // namespace detail

void get_summary(const Call& call, httplib::Response& res) {
  const auto& db_path = call.svc.store.db_path;
  const std::chrono::sys_days today = call.svc.options.today();

  valuation::Summary s = valuation::summary(db_path, *call.svc.market, today);

  const std::optional<double> cap = detail::forecast_cap_years(s.xirr_track_years);
  const std::vector<int> horizons = detail::personal_horizons(cap);
  valuation::ForecastMap personal = valuation::forecast(s.total_value, s.blended_xirr, horizons);
  valuation::ForecastMap market = valuation::forecast(s.total_value, s.blended_market_rate);

  store::record_snapshot(db_path, today, s.total_value, s.total_debt,
                         category_breakdown(s.accounts));
  // Read after the write, so it compares today's refreshed row with the previous day's.
  const auto since = store::get_since_last_update(db_path);

  const auto salary = detail::read_salary(store::get_setting(db_path, "annual_salary"));
  const store::ContributionTotal contributions = store::monthly_contribution_total(db_path, salary);
  const auto currency = store::get_setting(db_path, "currency", "GBP");

  Json body = valuation::to_json(s);
  body["forecast"] = valuation::to_json(personal);
  body["forecast_market"] = valuation::to_json(market);
  body["forecast_cap_years"] = common::nullable(cap);
  body["today"] = common::format_date(today);
  body["since_last_update"] = since ? store::to_json(*since) : Json(nullptr);
  body["annual_salary"] = common::nullable(salary);
  body["monthly_contribution_total"] = contributions.total;
  Json list = Json::array();
  for (const auto& share : contributions.breakdown) list.push_back(store::to_json(share));
  body["contributions"] = std::move(list);
  body["currency"] = common::nullable(currency);
  send_json(res, body);
}

}  // namespace app
