// Three small tables beside the accounts, as typed rows: user settings (text values by text
// key), the contribution rules (money put aside regularly) and a dated history of credit scores.
// Every function takes an open connection and leaves the transaction to its caller. None
// validates arguments: the rules are the portfolio layer's (finance_lib/portfolio/planning.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace store {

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

// Inserts the score and gives its new id.
std::int64_t insert_credit_score(Db& db, std::string_view date_str, double score,
                                 const std::optional<std::string>& bureau,
                                 const std::optional<std::string>& notes);
// Every score by date as text (chronological for YYYY-MM-DD); equal dates in no set order.
std::vector<CreditScore> read_credit_scores(Db& db);
// Deletes the score; false when there was none.
bool delete_credit_score(Db& db, std::int64_t score_id);

// The stored value of `key`; `default_value` only when no row exists. A row whose value is
// null reads as null, the default notwithstanding.
std::optional<std::string> get_setting(Db& db, std::string_view key,
                                       const std::optional<std::string>& default_value = {});
// Inserts the pair, or replaces the value of an existing key; never two rows for one key.
void set_setting(Db& db, std::string_view key, std::string_view value);

// Every rule in the order created (ascending id).
std::vector<Contribution> read_contributions(Db& db);
// Stores the rule as given and gives its new id; the type is not tested here.
std::int64_t insert_contribution(Db& db, std::string_view name, std::string_view type,
                                 double amount, const std::optional<std::string>& notes);
// Replaces the rule's four columns; false (and nothing changed) when there is no such rule.
bool update_contribution(Db& db, std::int64_t contribution_id, std::string_view name,
                         std::string_view type, double amount,
                         const std::optional<std::string>& notes);
// Deletes the rule; false when there was none.
bool delete_contribution(Db& db, std::int64_t contribution_id);

}  // namespace store
