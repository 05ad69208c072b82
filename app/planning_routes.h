// Routes over the planning beside the accounts: credit scores, settings and contribution rules.
// Each reads its body, makes one call of portfolio/planning.h on the store at `db_path` and
// answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/body.h"
#include "app/http.h"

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
  std::string type;  // one of portfolio::CONTRIBUTION_TYPES, else 400
  double amount = 0.0;
  std::optional<std::string> notes;
  static std::vector<Field<ContributionIn>> fields();
};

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
// POST /api/contributions: {"ok": true}; 400 for a type outside portfolio::CONTRIBUTION_TYPES.
void create_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);
// PUT /api/contributions/{contribution_id}: replaces the rule; 400 for an unknown type, 404
// when there is no such rule.
void update_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);
// DELETE /api/contributions/{contribution_id}: {"ok": true}, also when there was no such rule.
void remove_contribution(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);

}  // namespace app
