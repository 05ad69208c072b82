/*
 * Maps the rows of credit_scores, settings and contributions to structs and back, with fixed SQL
 * text and bound values. Writes run a temporary statement and then ask the same connection for the
 * new rowid or the change count, so no other write may come between the two. Reads fill each
 * struct by column position, which ties a SELECT's column list to the struct's field order.
 */
#include "finance_lib/store/settings.h"

#include "finance_lib/common/json_util.h"

namespace store {

nlohmann::ordered_json to_json(const CreditScore& score) {
  // An ordered_json keeps its keys in the order of assignment, so moving these lines changes the
  // order in the output.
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

std::int64_t insert_credit_score(Db& db, std::string_view date_str, double score,
                                 const std::optional<std::string>& bureau,
                                 const std::optional<std::string>& notes) {
  // The text sort in read_credit_scores is chronological only for padded dates: "2024-3-5" would
  // come after "2024-12-01", because '3' is above '1'. Hence the date passes through stored_date
  // first.
  Stmt(db, "INSERT INTO credit_scores (date, score, bureau, notes) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, stored_date(date_str))
      .bind(2, score)
      .bind(3, bureau)
      .bind(4, notes)
      .run();
  return db.last_insert_rowid();
}

std::vector<CreditScore> read_credit_scores(Db& db) {
  Stmt stmt(db, "SELECT id, date, score, bureau, notes FROM credit_scores ORDER BY date ASC");
  std::vector<CreditScore> scores;
  while (stmt.step()) {
    // The braces fill CreditScore in the order its fields are declared, so a new or moved field
    // needs the same change in the SELECT and in these indexes.
    scores.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_double(2),
                      stmt.column_optional_text(3), stmt.column_optional_text(4)});
  }
  return scores;
}

bool delete_credit_score(Db& db, std::int64_t score_id) {
  Stmt(db, "DELETE FROM credit_scores WHERE id = ?1").bind(1, score_id).run();
  // A DELETE that matches no row still succeeds, so only the change count tells a missing id from
  // a removed one.
  return db.changes() > 0;
}

std::optional<std::string> get_setting(Db& db, std::string_view key,
                                       const std::optional<std::string>& default_value) {
  Stmt stmt(db, "SELECT value FROM settings WHERE key = ?1");
  stmt.bind(1, key);
  // No row and a row holding null are different cases: the first gives the default, the second
  // falls through to the optional column read below.
  if (!stmt.step()) return default_value;
  return stmt.column_optional_text(0);
}

void set_setting(Db& db, std::string_view key, std::string_view value) {
  // The conflict clause needs a unique key column; "excluded" names the row that could not be
  // inserted, so its value replaces the stored one.
  Stmt(db,
       "INSERT INTO settings (key, value) VALUES (?1, ?2) "
       "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

std::vector<Contribution> read_contributions(Db& db) {
  Stmt stmt(db, "SELECT id, name, type, amount, notes FROM contributions ORDER BY id ASC");
  std::vector<Contribution> rules;
  while (stmt.step()) {
    rules.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_text(2),
                     stmt.column_double(3), stmt.column_optional_text(4)});
  }
  return rules;
}

std::int64_t insert_contribution(Db& db, std::string_view name, std::string_view type,
                                 double amount, const std::optional<std::string>& notes) {
  Stmt(db, "INSERT INTO contributions (name, type, amount, notes) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, name)
      .bind(2, type)
      .bind(3, amount)
      .bind(4, notes)
      .run();
  return db.last_insert_rowid();
}

bool update_contribution(Db& db, std::int64_t contribution_id, std::string_view name,
                         std::string_view type, double amount,
                         const std::optional<std::string>& notes) {
  // SQLite counts the rows matched, not the values altered, so saving a rule with identical
  // figures still answers true.
  Stmt(db, "UPDATE contributions SET name = ?1, type = ?2, amount = ?3, notes = ?4 WHERE id = ?5")
      .bind(1, name)
      .bind(2, type)
      .bind(3, amount)
      .bind(4, notes)
      .bind(5, contribution_id)
      .run();
  return db.changes() > 0;
}

bool delete_contribution(Db& db, std::int64_t contribution_id) {
  Stmt(db, "DELETE FROM contributions WHERE id = ?1").bind(1, contribution_id).run();
  return db.changes() > 0;
}

}  // namespace store
