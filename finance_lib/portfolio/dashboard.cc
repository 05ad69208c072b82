#include "finance_lib/portfolio/dashboard.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/decimal.h"
#include "finance_lib/common/json_util.h"
#include "finance_lib/common/text.h"
#include "finance_lib/market/fetch.h"
#include "finance_lib/portfolio/backups.h"
#include "finance_lib/store/accounts.h"
#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/valuations.h"
#include "finance_lib/valuation/needs.h"

namespace portfolio {

namespace {

using Json = nlohmann::ordered_json;

// What the dashboard reads besides the book, from the same committed state.
struct Settings {
  std::optional<std::string> salary_text;
  std::optional<std::string> currency;
  std::optional<std::string> convert_currency;
  std::vector<store::Contribution> contribution_rules;
};

// Whether every figure a snapshot would store is finite: one that is not could not be written
// as JSON, and would break the history that reads it back.
bool snapshot_is_finite(const valuation::Summary& summary, const store::Breakdown& breakdown) {
  if (!std::isfinite(summary.total_value) || !std::isfinite(summary.total_debt)) return false;
  return std::all_of(breakdown.begin(), breakdown.end(),
                     [](const auto& entry) { return std::isfinite(entry.second); });
}

// Stored values each within range can still add up past the largest double (two valuations of
// 1.7e308), and whatever is worked out from such a sum is not a number either. Such a figure
// is shown as missing rather than failing the whole dashboard.
void null_non_finite(Json& j) {
  if (j.is_number_float()) {
    if (!std::isfinite(j.get<double>())) j = nullptr;
    return;
  }
  if (j.is_structured()) {
    for (auto& item : j) null_non_finite(item);
  }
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
  // A cleared field may be stored as blanks; that is no salary, not a broken one.
  if (common::trim_white_space(*text, common::WhiteSpace::ascii).empty()) return std::nullopt;
  if (auto value = common::read_decimal(*text, common::WhiteSpace::ascii)) return value;
  throw std::runtime_error("setting \"annual_salary\" is not a number: \"" + *text + "\"");
}

valuation::Conversion read_conversion(const std::optional<std::string>& convert_currency,
                                      const std::optional<std::string>& currency) {
  valuation::Conversion out;
  out.enabled = convert_currency == "true";
  if (currency && !currency->empty()) out.display_currency = *currency;
  return out;
}

}  // namespace detail

Book read_book(store::Db& db) {
  Book book;
  ReadableRows rows = read_readable_rows(db);
  book.accounts = std::move(rows.accounts);
  for (auto& [account_id, list] : rows.holdings) book.records[account_id].holdings = std::move(list);
  for (auto& [account_id, list] : rows.cashflows) {
    book.records[account_id].cashflows = std::move(list);
  }
  for (auto& [account_id, list] : rows.valuations) {
    book.records[account_id].valuations = std::move(list);
  }
  book.unreadable = std::move(rows.unreadable);
  return book;
}

valuation::Summary value_book(const Book& book, market::MarketData& md, std::chrono::sys_days today,
                              bool look_ahead, const valuation::Conversion& conversion) {
  const quotes::Needs needs = valuation::needs_of(book.accounts, book.records, conversion);
  const quotes::Quotes quotes = market::fetch(md, needs, look_ahead);
  return valuation::summary(book.accounts, book.records, quotes, today, conversion);
}

valuation::Summary value_portfolio(const std::filesystem::path& db_path, market::MarketData& md,
                                   std::chrono::sys_days today, bool look_ahead) {
  Book book;
  valuation::Conversion conversion;
  {
    store::Db db = store::get_db(db_path);
    // The reads share one read transaction, so an import or a reset that commits meanwhile is
    // seen wholly or not at all; it ends before any price is fetched.
    db.begin();
    book = read_book(db);
    conversion = detail::read_conversion(store::get_setting(db, "convert_currency"),
                                         store::get_setting(db, "currency"));
    db.commit();
  }
  return value_book(book, md, today, look_ahead, conversion);
}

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

void record_todays_snapshot(store::Db& db, std::chrono::sys_days today,
                            const valuation::Summary& summary) {
  const store::Breakdown breakdown = category_breakdown(summary.accounts);
  if (!snapshot_is_finite(summary, breakdown)) return;
  db.begin();
  store::record_snapshot(db, today, summary.total_value, summary.total_debt, breakdown);
  db.commit();
}

Dashboard build_dashboard(const std::filesystem::path& db_path, market::MarketData& md,
                          std::chrono::sys_days today) {
  store::Db db = store::get_db(db_path);
  Book book;
  Settings settings;
  // Everything read before valuing comes from one committed state; the transaction ends before
  // any price is fetched.
  db.begin();
  book = read_book(db);
  settings.salary_text = store::get_setting(db, "annual_salary");
  settings.currency = store::get_setting(db, "currency", "GBP");
  settings.convert_currency = store::get_setting(db, "convert_currency");
  settings.contribution_rules = store::read_contributions(db);
  db.commit();

  Dashboard out;
  out.today = today;
  out.summary = value_book(book, md, today, true,
                           detail::read_conversion(settings.convert_currency, settings.currency));
  const valuation::Summary& s = out.summary;
  out.forecast_cap_years = detail::forecast_cap_years(s.xirr_track_years);
  out.forecast = valuation::forecast(s.total_value, s.blended_xirr,
                                     detail::personal_horizons(out.forecast_cap_years));
  out.forecast_market = valuation::forecast(s.total_value, s.blended_market_rate);

  record_todays_snapshot(db, today, s);
  // Read after the write, so it compares today's refreshed row with the previous day's.
  out.since_last_update = since_last_update(db);
  out.unreadable = std::move(book.unreadable);
  for (UnreadableRow& row : check_snapshots(db, store::read_snapshots(db)).unreadable) {
    out.unreadable.push_back(std::move(row));
  }

  try {
    out.annual_salary = detail::read_salary(settings.salary_text);
  } catch (const std::runtime_error&) {
    // A salary that cannot be read is shown as none (and counts as none in the contributions)
    // instead of failing every load until the setting is fixed.
    out.annual_salary.reset();
  }
  out.contributions =
      monthly_contribution_total(std::move(settings.contribution_rules), out.annual_salary);
  out.currency = std::move(settings.currency);
  return out;
}

Json to_json(const Dashboard& d) {
  Json body = valuation::to_json(d.summary);
  body["forecast"] = valuation::to_json(d.forecast);
  body["forecast_market"] = valuation::to_json(d.forecast_market);
  body["forecast_cap_years"] = common::nullable(d.forecast_cap_years);
  body["today"] = common::format_date(d.today);
  body["since_last_update"] = d.since_last_update ? to_json(*d.since_last_update) : Json();
  body["annual_salary"] = common::nullable(d.annual_salary);
  body["monthly_contribution_total"] = d.contributions.total;
  Json list = Json::array();
  for (const auto& share : d.contributions.breakdown) list.push_back(to_json(share));
  body["contributions"] = std::move(list);
  body["currency"] = common::nullable(d.currency);
  null_non_finite(body);
  Json unreadable = Json::array();
  for (const UnreadableRow& row : d.unreadable) unreadable.push_back(to_json(row));
  body["unreadable"] = std::move(unreadable);
  body["backup_problem"] = common::nullable(d.backup_problem);
  return body;
}

Dashboard load_dashboard(const store::StorePaths& paths, market::MarketData& md,
                         std::chrono::sys_days today, std::chrono::sys_seconds now,
                         std::mutex* daily_backup,
                         const std::function<void(const std::string&)>& log) {
  Dashboard out = build_dashboard(paths.db_path, md, today);
  std::unique_lock<std::mutex> turn;
  if (daily_backup) turn = std::unique_lock<std::mutex>(*daily_backup, std::try_to_lock);
  if (!daily_backup || turn.owns_lock()) out.backup_problem = keep_daily_backup(paths, now, log);
  return out;
}

}  // namespace portfolio
