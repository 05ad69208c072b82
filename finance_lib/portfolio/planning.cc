#include "finance_lib/portfolio/planning.h"

#include <algorithm>
#include <utility>

namespace portfolio {

namespace {

double monthly_equivalent(const store::Contribution& rule, std::optional<double> annual_salary) {
  if (rule.type == "salary_pct") {
    double salary = annual_salary.value_or(0.0);
    return salary * rule.amount / 12.0;
  }
  if (rule.type == "monthly") return rule.amount;
  if (rule.type == "bonus") return rule.amount / 12.0;
  return 0.0;
}

void require_contribution_type(std::string_view type) {
  if (!is_contribution_type(type)) {
    throw common::Refusal(common::RefusalKind::invalid, detail::contribution_type_message(),
                          "type");
  }
}

// Runs `write` in one transaction on a new connection to `db_path` and commits it; a failure
// leaves the transaction to roll back when the connection closes.
template <class Write>
auto write_in_transaction(const std::filesystem::path& db_path, Write&& write) {
  store::Db db = store::get_db(db_path);
  db.begin();
  auto result = write(db);
  db.commit();
  return result;
}

}  // namespace

namespace detail {

std::string contribution_type_message() {
  std::string list;
  for (const char* type : CONTRIBUTION_TYPES) {
    if (!list.empty()) list += ", ";
    list += "'" + std::string(type) + "'";
  }
  return "type must be one of (" + list + ")";
}

}  // namespace detail

bool is_contribution_type(std::string_view type) {
  return std::any_of(std::begin(CONTRIBUTION_TYPES), std::end(CONTRIBUTION_TYPES),
                     [&](const char* t) { return type == t; });
}

std::vector<store::CreditScore> list_credit_scores(const std::filesystem::path& db_path) {
  store::Db db = store::get_db(db_path);
  return store::read_credit_scores(db);
}

void add_credit_score(const std::filesystem::path& db_path, const NewCreditScore& score) {
  write_in_transaction(db_path, [&](store::Db& db) {
    return store::insert_credit_score(db, score.date, score.score, score.bureau, score.notes);
  });
}

void delete_credit_score(const std::filesystem::path& db_path, std::int64_t score_id) {
  write_in_transaction(db_path,
                       [&](store::Db& db) { return store::delete_credit_score(db, score_id); });
}

std::optional<std::string> setting_value(const std::filesystem::path& db_path, std::string_view key,
                                         std::string_view variant) {
  store::Db db = store::get_db(db_path);
  std::optional<std::string> value = store::get_setting(db, key);
  if (!value && key == "theme" && variant == "terminal") value = "terminal";
  return value;
}

void set_setting_value(const std::filesystem::path& db_path, std::string_view key,
                       std::string_view value) {
  write_in_transaction(db_path, [&](store::Db& db) {
    store::set_setting(db, key, value);
    return true;
  });
}

std::vector<store::Contribution> list_contributions(const std::filesystem::path& db_path) {
  store::Db db = store::get_db(db_path);
  return store::read_contributions(db);
}

void add_contribution(const std::filesystem::path& db_path, const NewContribution& rule) {
  require_contribution_type(rule.type);
  write_in_transaction(db_path, [&](store::Db& db) {
    return store::insert_contribution(db, rule.name, rule.type, rule.amount, rule.notes);
  });
}

void replace_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id,
                          const NewContribution& rule) {
  require_contribution_type(rule.type);
  write_in_transaction(db_path, [&](store::Db& db) {
    if (!store::update_contribution(db, contribution_id, rule.name, rule.type, rule.amount,
                                    rule.notes)) {
      throw common::Refusal(common::RefusalKind::not_found, detail::CONTRIBUTION_NOT_FOUND);
    }
    return true;
  });
}

void delete_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id) {
  write_in_transaction(
      db_path, [&](store::Db& db) { return store::delete_contribution(db, contribution_id); });
}

nlohmann::ordered_json to_json(const MonthlyContribution& share) {
  nlohmann::ordered_json j = store::to_json(share.rule);
  j["monthly_equivalent"] = share.monthly_equivalent;
  return j;
}

ContributionTotal monthly_contribution_total(std::vector<store::Contribution> rules,
                                             std::optional<double> annual_salary) {
  ContributionTotal result;
  for (store::Contribution& rule : rules) {
    double monthly = monthly_equivalent(rule, annual_salary);
    result.total += monthly;
    result.breakdown.push_back({std::move(rule), monthly});
  }
  return result;
}

}  // namespace portfolio
