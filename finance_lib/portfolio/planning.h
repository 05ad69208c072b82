// Planning beside the accounts: the user's settings, the contribution rules (money put aside
// regularly, folded into one monthly figure for the dashboard's forecasts) and a dated history
// of credit scores. Each operation opens its own connection to the store at `db_path`, writes
// in one transaction and commits; a refused request changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/common/refusal.h"
#include "finance_lib/store/settings.h"

namespace portfolio {

// The contribution types, in the order the refusal message lists them.
inline constexpr const char* CONTRIBUTION_TYPES[] = {"salary_pct", "monthly", "bonus"};
// Exact, case-sensitive membership of CONTRIBUTION_TYPES.
bool is_contribution_type(std::string_view type);

// A credit score or a contribution rule as the user sends it.
struct NewCreditScore {
  std::string date;  // not tested; stored as sent, in full form when it reads as a date
  double score = 0.0;
  std::optional<std::string> bureau;
  std::optional<std::string> notes;
};
struct NewContribution {
  std::string name;
  std::string type;  // one of CONTRIBUTION_TYPES
  double amount = 0.0;
  std::optional<std::string> notes;
};

// Every score by date.
std::vector<store::CreditScore> list_credit_scores(const std::filesystem::path& db_path);
void add_credit_score(const std::filesystem::path& db_path, const NewCreditScore& score);
// Nothing to delete is no error.
void delete_credit_score(const std::filesystem::path& db_path, std::int64_t score_id);

// The setting `key`: its stored value, null when unset; an unset "theme" reads "terminal" in
// the terminal variant (`variant` "terminal"), which looks like a terminal until the user picks
// a theme.
std::optional<std::string> setting_value(const std::filesystem::path& db_path, std::string_view key,
                                         std::string_view variant);
// Numeric settings such as annual_salary are text too.
void set_setting_value(const std::filesystem::path& db_path, std::string_view key,
                       std::string_view value);

// Every rule in the order created.
std::vector<store::Contribution> list_contributions(const std::filesystem::path& db_path);
// Refusal (invalid, field "type") for a type outside CONTRIBUTION_TYPES.
void add_contribution(const std::filesystem::path& db_path, const NewContribution& rule);
// Replaces the rule. Refusal: invalid for an unknown type (checked first), not_found when there
// is no such rule.
void replace_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id,
                          const NewContribution& rule);
// Nothing to delete is no error.
void delete_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id);

// A rule with what it puts aside per month; written as the rule's five members plus
// `monthly_equivalent`.
struct MonthlyContribution {
  store::Contribution rule;
  double monthly_equivalent = 0.0;
};
nlohmann::ordered_json to_json(const MonthlyContribution& share);

// The dashboard's monthly contribution figure and the rules behind it, in id order.
struct ContributionTotal {
  double total = 0.0;
  std::vector<MonthlyContribution> breakdown;
};

// The money the rules put aside per month: a salary fraction times the annual salary over 12
// (a null or zero salary counts as 0), a monthly amount as it is, a yearly bonus over 12, and
// 0 for any other type. Every rule is listed, whatever it adds.
ContributionTotal monthly_contribution_total(std::vector<store::Contribution> rules,
                                             std::optional<double> annual_salary);

namespace detail {
inline constexpr const char* CONTRIBUTION_NOT_FOUND = "contribution not found";
// The refusal of an unknown contribution type, listing CONTRIBUTION_TYPES in order.
std::string contribution_type_message();
}  // namespace detail

}  // namespace portfolio
