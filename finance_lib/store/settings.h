// Three small stores beside the accounts: user settings (text values by text key), the
// contribution rules (money put aside regularly, folded into one monthly figure for the
// dashboard's forecasts) and a dated history of credit scores. Each function given a path opens
// its own connection, runs one statement, commits if it wrote, and closes; one given a
// connection leaves the transaction to its caller. None validates arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {

class Db;

// The contribution types, in the order the refusal message lists them.
inline constexpr const char* CONTRIBUTION_TYPES[] = {"salary_pct", "monthly", "bonus"};
// Exact, case-sensitive membership of CONTRIBUTION_TYPES.
bool is_contribution_type(std::string_view type);

// One row of credit_scores. The date is kept as sent, without any test of its form, except that
// text that reads as a date is written in full form (stored_date).
struct CreditScore {
  std::int64_t id = 0;
  std::string date;
  double score = 0.0;
  std::optional<std::string> bureau;
  std::optional<std::string> notes;
};
nlohmann::ordered_json to_json(const CreditScore& score);

// One row of contributions. `amount` is a salary fraction ("salary_pct"), money per month
// ("monthly") or money per year ("bonus").
struct Contribution {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  double amount = 0.0;
  std::optional<std::string> notes;
};
nlohmann::ordered_json to_json(const Contribution& rule);

// A rule with what it puts aside per month; written as the rule's five members plus
// `monthly_equivalent`.
struct MonthlyContribution {
  Contribution rule;
  double monthly_equivalent = 0.0;
};
nlohmann::ordered_json to_json(const MonthlyContribution& share);

// The dashboard's monthly contribution figure and the rules behind it, in id order.
struct ContributionTotal {
  double total = 0.0;
  std::vector<MonthlyContribution> breakdown;
};

void add_credit_score(const std::filesystem::path& db_path, std::string_view date_str, double score,
                      const std::optional<std::string>& bureau,
                      const std::optional<std::string>& notes);
// Every score by date as text (chronological for YYYY-MM-DD); equal dates in no set order.
std::vector<CreditScore> get_credit_scores(const std::filesystem::path& db_path);
// Deleting an id that does not exist is not an error.
void delete_credit_score(const std::filesystem::path& db_path, std::int64_t score_id);

// The stored value of `key`; `default_value` only when no row exists. A row whose value is
// null reads as null, the default notwithstanding.
std::optional<std::string> get_setting(const std::filesystem::path& db_path, std::string_view key,
                                       const std::optional<std::string>& default_value = {});
std::optional<std::string> get_setting(Db& db, std::string_view key,
                                       const std::optional<std::string>& default_value = {});
// Inserts the pair, or replaces the value of an existing key; never two rows for one key.
void set_setting(const std::filesystem::path& db_path, std::string_view key,
                 std::string_view value);

// Every rule in the order created (ascending id).
std::vector<Contribution> get_contributions(const std::filesystem::path& db_path);
std::vector<Contribution> get_contributions(Db& db);
// Stores the rule as given; the type is not tested here.
void add_contribution(const std::filesystem::path& db_path, std::string_view name,
                      std::string_view type_, double amount,
                      const std::optional<std::string>& notes);
// Replaces the rule's four columns; false (and nothing changed) when there is no such rule.
bool update_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id,
                         std::string_view name, std::string_view type_, double amount,
                         const std::optional<std::string>& notes);
// Deleting an id that does not exist is not an error.
void delete_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id);

// The money the rules put aside per month: a salary fraction times the annual salary over 12
// (a null or zero salary counts as 0), a monthly amount as it is, a yearly bonus over 12, and
// 0 for any other type. Every rule is listed, whatever it adds.
ContributionTotal monthly_contribution_total(const std::filesystem::path& db_path,
                                             std::optional<double> annual_salary);
// The same over rules already read.
ContributionTotal monthly_contribution_total(std::vector<Contribution> rules,
                                             std::optional<double> annual_salary);

}  // namespace store
