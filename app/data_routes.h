// Routes over the store's own data beside the accounts: the net-worth history, credit scores,
// settings, contribution rules, whole-store export, import and reset, the onboarding tour
// marker and which rows are sample data. Each handler is a thin layer over one store function,
// given the store's paths and, where it needs them, today's date and the launch variant.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/body.h"
#include "app/http.h"
#include "finance_lib/store/db.h"

namespace app {

struct CreditScoreIn {
  std::string date;  // not tested; stored as sent, in full form when it reads as a date
  double score = 0.0;
  std::optional<std::string> bureau;
  std::optional<std::string> notes;
  static std::vector<Field<CreditScoreIn>> fields();
};

struct SettingIn {
  std::string value;  // numeric settings such as annual_salary are text too
  static std::vector<Field<SettingIn>> fields();
};

struct ContributionIn {
  std::string name;
  std::string type;  // one of store::CONTRIBUTION_TYPES, else 400
  double amount = 0.0;
  std::optional<std::string> notes;
  static std::vector<Field<ContributionIn>> fields();
};

// GET /api/history?range=...: the chart's points, oldest first; an unknown range gives all.
void get_history(const std::filesystem::path& db_path, std::chrono::sys_days today,
                 const Call& call, httplib::Response& res);

// GET /api/history/categories?range=...: each snapshot's value per category, oldest first, for
// the chart's stacked view; the range as for /api/history.
void get_history_by_category(const std::filesystem::path& db_path, std::chrono::sys_days today,
                             const Call& call, httplib::Response& res);

// GET /api/credit-scores: every score by date.
void list_credit_scores(const std::filesystem::path& db_path, const Call& call,
                        httplib::Response& res);
// POST /api/credit-scores: {"ok": true}.
void create_credit_score(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);
// DELETE /api/credit-scores/{score_id}: {"ok": true}, also when there was no such score.
void remove_credit_score(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);

// GET /api/settings/{key}: {"key", "value"}; an unset "theme" reads "terminal" in the
// terminal variant (`variant` "terminal").
void get_setting_value(const std::filesystem::path& db_path, const std::string& variant,
                       const Call& call, httplib::Response& res);
// POST /api/settings/{key}: {"ok": true}.
void set_setting_value(const std::filesystem::path& db_path, const Call& call,
                       httplib::Response& res);

// GET /api/contributions: the rules in the order created.
void list_contributions(const std::filesystem::path& db_path, const Call& call,
                        httplib::Response& res);
// POST /api/contributions: {"ok": true}; 400 for a type outside store::CONTRIBUTION_TYPES.
void create_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);
// PUT /api/contributions/{contribution_id}: replaces the rule; 400 for an unknown type, 404
// when there is no such rule.
void update_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);
// DELETE /api/contributions/{contribution_id}: {"ok": true}, also when there was no such rule.
void remove_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);

// GET /api/export: the whole store as one document.
void export_data(const std::filesystem::path& db_path, std::chrono::sys_days today,
                 const Call& call, httplib::Response& res);
// POST /api/reset: empties every table; {"ok": true}.
void reset_data(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/import: the raw body is an export document that replaces the store; 400 with a
// message the user can read when the document cannot be used, the store then unchanged.
void import_data(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);

// GET /api/onboarding/status: {"show_tour": true until the tour has been marked seen}.
void onboarding_status(const std::filesystem::path& data_dir, const Call& call,
                       httplib::Response& res);
// POST /api/onboarding/tour-seen: writes the tour marker afresh; {"ok": true}.
void onboarding_tour_seen(const std::filesystem::path& data_dir, std::chrono::sys_days today,
                          const Call& call, httplib::Response& res);
// GET /api/sample-data: {"account_ids": [...], "contribution_ids": [...]}, the first run's
// sample rows that still exist.
void get_sample_data(const store::StorePaths& store, const Call& call, httplib::Response& res);
// Removes everything the first run seeded (see store::remove_sample_data) and answers what went.
void remove_sample_data(const store::StorePaths& store, const Call& call, httplib::Response& res);

namespace detail {
// The 400 detail for an unknown contribution type, listing CONTRIBUTION_TYPES in order.
std::string contribution_type_message();
}  // namespace detail

}  // namespace app
