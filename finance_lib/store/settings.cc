#include "finance_lib/store/settings.h"

#include <algorithm>

#include "finance_lib/common/json_util.h"
#include "finance_lib/store/db.h"

namespace store {

namespace {

double monthly_equivalent(const Contribution& rule, std::optional<double> annual_salary) {
  if (rule.type == "salary_pct") {
    double salary = annual_salary.value_or(0.0);
    return salary * rule.amount / 12.0;
  }
  if (rule.type == "monthly") return rule.amount;
  if (rule.type == "bonus") return rule.amount / 12.0;
  return 0.0;
}

}  // namespace

bool is_contribution_type(std::string_view type) {
  return std::any_of(std::begin(CONTRIBUTION_TYPES), std::end(CONTRIBUTION_TYPES),
                     [&](const char* t) { return type == t; });
}

nlohmann::ordered_json to_json(const CreditScore& score) {
  nlohmann::ordered_json j;
  j["id"] = score.id;
  j["date"] = score.date;
  j["score"] = score.score;
  j["bureau"] = common::nullable(score.bureau);
  j["notes"] = common::nullable(score.notes);
  return j;
}

nlohmann::ordered_json to_json(const Contribution& rule) {
  nlohmann::ordered_json j;
  j["id"] = rule.id;
  j["name"] = rule.name;
  j["type"] = rule.type;
  j["amount"] = rule.amount;
  j["notes"] = common::nullable(rule.notes);
  return j;
}

nlohmann::ordered_json to_json(const MonthlyContribution& share) {
  nlohmann::ordered_json j = to_json(share.rule);
  j["monthly_equivalent"] = share.monthly_equivalent;
  return j;
}

void add_credit_score(const std::filesystem::path& db_path, std::string_view date_str, double score,
                      const std::optional<std::string>& bureau,
                      const std::optional<std::string>& notes) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db, "INSERT INTO credit_scores (date, score, bureau, notes) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, stored_date(date_str))
      .bind(2, score)
      .bind(3, bureau)
      .bind(4, notes)
      .run();
  db.commit();
}

std::vector<CreditScore> get_credit_scores(const std::filesystem::path& db_path) {
  Db db = get_db(db_path);
  Stmt stmt(db, "SELECT id, date, score, bureau, notes FROM credit_scores ORDER BY date ASC");
  std::vector<CreditScore> scores;
  while (stmt.step()) {
    scores.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_double(2),
                      stmt.column_optional_text(3), stmt.column_optional_text(4)});
  }
  return scores;
}

void delete_credit_score(const std::filesystem::path& db_path, std::int64_t score_id) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db, "DELETE FROM credit_scores WHERE id = ?1").bind(1, score_id).run();
  db.commit();
}

std::optional<std::string> get_setting(const std::filesystem::path& db_path, std::string_view key,
                                       const std::optional<std::string>& default_value) {
  Db db = get_db(db_path);
  return get_setting(db, key, default_value);
}

std::optional<std::string> get_setting(Db& db, std::string_view key,
                                       const std::optional<std::string>& default_value) {
  Stmt stmt(db, "SELECT value FROM settings WHERE key = ?1");
  stmt.bind(1, key);
  if (!stmt.step()) return default_value;
  return stmt.column_optional_text(0);
}

void set_setting(const std::filesystem::path& db_path, std::string_view key,
                 std::string_view value) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db,
       "INSERT INTO settings (key, value) VALUES (?1, ?2) "
       "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
  db.commit();
}

std::vector<Contribution> get_contributions(const std::filesystem::path& db_path) {
  Db db = get_db(db_path);
  return get_contributions(db);
}

std::vector<Contribution> get_contributions(Db& db) {
  Stmt stmt(db, "SELECT id, name, type, amount, notes FROM contributions ORDER BY id ASC");
  std::vector<Contribution> rules;
  while (stmt.step()) {
    rules.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_text(2),
                     stmt.column_double(3), stmt.column_optional_text(4)});
  }
  return rules;
}

void add_contribution(const std::filesystem::path& db_path, std::string_view name,
                      std::string_view type_, double amount,
                      const std::optional<std::string>& notes) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db, "INSERT INTO contributions (name, type, amount, notes) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, name)
      .bind(2, type_)
      .bind(3, amount)
      .bind(4, notes)
      .run();
  db.commit();
}

bool update_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id,
                         std::string_view name, std::string_view type_, double amount,
                         const std::optional<std::string>& notes) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db, "UPDATE contributions SET name = ?1, type = ?2, amount = ?3, notes = ?4 WHERE id = ?5")
      .bind(1, name)
      .bind(2, type_)
      .bind(3, amount)
      .bind(4, notes)
      .bind(5, contribution_id)
      .run();
  bool changed = db.changes() > 0;
  db.commit();
  return changed;
}

void delete_contribution(const std::filesystem::path& db_path, std::int64_t contribution_id) {
  Db db = get_db(db_path);
  db.begin();
  Stmt(db, "DELETE FROM contributions WHERE id = ?1").bind(1, contribution_id).run();
  db.commit();
}

ContributionTotal monthly_contribution_total(const std::filesystem::path& db_path,
                                             std::optional<double> annual_salary) {
  return monthly_contribution_total(get_contributions(db_path), annual_salary);
}

ContributionTotal monthly_contribution_total(std::vector<Contribution> rules,
                                             std::optional<double> annual_salary) {
  ContributionTotal result;
  for (Contribution& rule : rules) {
    double monthly = monthly_equivalent(rule, annual_salary);
    result.total += monthly;
    result.breakdown.push_back({std::move(rule), monthly});
  }
  return result;
}

}  // namespace store
