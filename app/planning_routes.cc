/*
 * Turns a JSON body or a path parameter into a call on the planning store and writes the JSON
 * answer. read_body fills the input structs, whose fields() tables pair JSON names with members;
 * lists leave through send_list, and writes end in send_ok. No handler catches anything, so a
 * throw from parsing or from the store skips the answer and reaches the catch clauses in
 * app/service.cc. No state is kept here between requests.
 */
#include "app/planning_routes.h"

#include "finance_lib/common/json_util.h"
#include "finance_lib/portfolio/planning.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void send_ok(httplib::Response& res) { send_json(res, Json{{"ok", true}}); }

template <class T>
void send_list(httplib::Response& res, const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector answer [], where a default-constructed
  // Json would answer null.
  Json list = Json::array();
  for (const T& item : items) list.push_back(to_json(item));
  send_json(res, list);
}

// Taken by value, so a temporary or a moved struct gives up its strings without a copy. The braces
// fill NewContribution by position: their order must follow its members.
portfolio::NewContribution new_contribution(ContributionIn in) {
  return {std::move(in.name), std::move(in.type), in.amount, std::move(in.notes)};
}

}  // namespace

// The flag is false exactly for the std::optional members, which can hold the absence of a value.
std::vector<Field<CreditScoreIn>> CreditScoreIn::fields() {
  return {{"date", &CreditScoreIn::date, true},
          {"score", &CreditScoreIn::score, true},
          {"bureau", &CreditScoreIn::bureau, false},
          {"notes", &CreditScoreIn::notes, false}};
}

std::vector<Field<SettingIn>> SettingIn::fields() { return {{"value", &SettingIn::value, true}}; }

std::vector<Field<ContributionIn>> ContributionIn::fields() {
  return {{"name", &ContributionIn::name, true},
          {"type", &ContributionIn::type, true},
          {"amount", &ContributionIn::amount, true},
          {"notes", &ContributionIn::notes, false}};
}

void list_credit_scores(const fs::path& db_path, const Call&, httplib::Response& res) {
  send_list(res, portfolio::list_credit_scores(db_path));
}

void create_credit_score(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto in = read_body<CreditScoreIn>(call.req);
  portfolio::add_credit_score(db_path, {in.date, in.score, in.bureau, in.notes});
  send_ok(res);
}

void remove_credit_score(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::delete_credit_score(db_path, call.int_param("score_id"));
  send_ok(res);
}

void get_setting_value(const fs::path& db_path, const std::string& variant, const Call& call,
                       httplib::Response& res) {
  const std::string& key = call.text_param("key");
  Json body;
  body["key"] = key;
  body["value"] = common::nullable(portfolio::setting_value(db_path, key, variant));
  send_json(res, body);
}

void set_setting_value(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto in = read_body<SettingIn>(call.req);
  portfolio::set_setting_value(db_path, call.text_param("key"), in.value);
  send_ok(res);
}

void list_contributions(const fs::path& db_path, const Call&, httplib::Response& res) {
  send_list(res, portfolio::list_contributions(db_path));
}

void create_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::add_contribution(db_path, new_contribution(read_body<ContributionIn>(call.req)));
  send_ok(res);
}

void update_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // The id is taken before the body, so a failure on it ends the request before the body is
  // parsed.
  std::int64_t contribution_id = call.int_param("contribution_id");
  auto in = read_body<ContributionIn>(call.req);
  portfolio::replace_contribution(db_path, contribution_id, new_contribution(std::move(in)));
  send_ok(res);
}

void remove_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::delete_contribution(db_path, call.int_param("contribution_id"));
  send_ok(res);
}

}  // namespace app
