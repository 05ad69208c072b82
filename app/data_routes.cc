#include "app/data_routes.h"

#include "finance_lib/common/json_util.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/onboarding.h"
#include "finance_lib/store/sample_data.h"
#include "finance_lib/store/settings.h"
#include "finance_lib/store/snapshots.h"
#include "finance_lib/store/transfer.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void send_ok(httplib::Response& res) { send_json(res, Json{{"ok", true}}); }

template <class T>
void send_list(httplib::Response& res, const std::vector<T>& items) {
  Json list = Json::array();
  for (const T& item : items) list.push_back(store::to_json(item));
  send_json(res, list);
}

// A message the user can read, or the general one when a failure came without text.
ApiError unreadable(const std::string& message) {
  return ApiError{400, message.empty() ? "Couldn't read that file." : message};
}

// The JSON reader's description quotes the bytes it stopped at, which need not be valid UTF-8;
// those are replaced so the description itself can be sent as JSON.
std::string valid_utf8(const std::string& text) {
  std::string quoted =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

// What an export's table holds, one record of it: "cashflows" -> "a cash flow".
std::string one_record_of(std::string_view table) {
  static const std::pair<std::string_view, const char*> NAMES[] = {
      {"accounts", "an account"},          {"valuations", "a valuation"},
      {"cashflows", "a cash flow"},        {"holdings", "a holding"},
      {"snapshots", "a snapshot"},         {"credit_scores", "a credit score"},
      {"contributions", "a contribution"}, {"settings", "a setting"},
  };
  for (const auto& [name, words] : NAMES) {
    if (name == table) return words;
  }
  return "a record";
}

std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The store's refusal of a record in words for the person who chose the file: SQLite's "NOT
// NULL constraint failed: cashflows.date" becomes "a cash flow has no date".
std::string plain_store_refusal(const std::string& what) {
  constexpr std::string_view NOT_NULL = "NOT NULL constraint failed: ";
  size_t at = what.find(NOT_NULL);
  if (at != std::string::npos) {
    std::string column = what.substr(at + NOT_NULL.size());
    size_t dot = column.find('.');
    if (dot != std::string::npos) {
      return one_record_of(column.substr(0, dot)) + " has no " + spaced(column.substr(dot + 1));
    }
  }
  if (what.find("UNIQUE constraint failed: snapshots.date") != std::string::npos) {
    return "two snapshots have the same date";
  }
  return "it holds a value Korvel cannot store";
}

const char* const NOT_AN_EXPORT_AS_IT_STANDS = "That doesn't look like a Korvel export: ";

}  // namespace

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

namespace detail {

std::string contribution_type_message() {
  std::string list;
  for (const char* type : store::CONTRIBUTION_TYPES) {
    if (!list.empty()) list += ", ";
    list += "'" + std::string(type) + "'";
  }
  return "type must be one of (" + list + ")";
}

}  // namespace detail

void get_history(const fs::path& db_path, std::chrono::sys_days today, const Call& call,
                 httplib::Response& res) {
  std::string range = call.req.has_param("range") ? call.req.get_param_value("range") : "all";
  send_list(res, store::get_history(db_path, today, range));
}

void get_history_by_category(const fs::path& db_path, std::chrono::sys_days today, const Call& call,
                             httplib::Response& res) {
  std::string range = call.req.has_param("range") ? call.req.get_param_value("range") : "all";
  send_list(res, store::get_history_by_category(db_path, today, range));
}

void list_credit_scores(const fs::path& db_path, const Call&, httplib::Response& res) {
  send_list(res, store::get_credit_scores(db_path));
}

void create_credit_score(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto in = read_body<CreditScoreIn>(call.req);
  store::add_credit_score(db_path, in.date, in.score, in.bureau, in.notes);
  send_ok(res);
}

void remove_credit_score(const fs::path& db_path, const Call& call, httplib::Response& res) {
  store::delete_credit_score(db_path, call.int_param("score_id"));
  send_ok(res);
}

void get_setting_value(const fs::path& db_path, const std::string& variant, const Call& call,
                       httplib::Response& res) {
  const std::string& key = call.text_param("key");
  std::optional<std::string> value = store::get_setting(db_path, key);
  // The terminal variant looks like a terminal until the user picks a theme.
  if (!value && key == "theme" && variant == "terminal") value = "terminal";
  Json body;
  body["key"] = key;
  body["value"] = common::nullable(value);
  send_json(res, body);
}

void set_setting_value(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto in = read_body<SettingIn>(call.req);
  store::set_setting(db_path, call.text_param("key"), in.value);
  send_ok(res);
}

void list_contributions(const fs::path& db_path, const Call&, httplib::Response& res) {
  send_list(res, store::get_contributions(db_path));
}

void create_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto in = read_body<ContributionIn>(call.req);
  if (!store::is_contribution_type(in.type)) {
    throw ApiError{400, detail::contribution_type_message()};
  }
  store::add_contribution(db_path, in.name, in.type, in.amount, in.notes);
  send_ok(res);
}

void update_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t contribution_id = call.int_param("contribution_id");
  auto in = read_body<ContributionIn>(call.req);
  if (!store::is_contribution_type(in.type)) {
    throw ApiError{400, detail::contribution_type_message()};
  }
  if (!store::update_contribution(db_path, contribution_id, in.name, in.type, in.amount,
                                  in.notes)) {
    throw ApiError{404, "contribution not found"};
  }
  send_ok(res);
}

void remove_contribution(const fs::path& db_path, const Call& call, httplib::Response& res) {
  store::delete_contribution(db_path, call.int_param("contribution_id"));
  send_ok(res);
}

void export_data(const fs::path& db_path, std::chrono::sys_days today, const Call&,
                 httplib::Response& res) {
  send_json(res, store::export_all_data(db_path, today));
}

void reset_data(const fs::path& db_path, const Call&, httplib::Response& res) {
  store::reset_all_data(db_path);
  send_ok(res);
}

void import_data(const fs::path& db_path, const Call& call, httplib::Response& res) {
  Json document;
  try {
    document = store::parse_import_document(call.req.body);
  } catch (const nlohmann::json::out_of_range&) {
    throw unreadable(std::string(NOT_AN_EXPORT_AS_IT_STANDS) +
                     "it holds a number too large to store.");
  } catch (const nlohmann::json::exception&) {
    // Not JSON, not UTF-8, or a number out of range: the reader's description names byte
    // offsets and its own error codes, which mean nothing to the person who chose the file.
    throw unreadable(std::string(NOT_AN_EXPORT_AS_IT_STANDS) +
                     "it is not the text of an export, or it was cut short.");
  } catch (const store::NotAnExportError& e) {
    throw unreadable(e.what());
  }
  // Every failure below has rolled the import back, so the store is as it was.
  try {
    store::import_all_data(db_path, document);
  } catch (const store::NotAnExportError& e) {
    throw unreadable(e.what());
  } catch (const store::MissingMemberError& e) {
    // The member's name as the reader quoted it ('id').
    std::string member = e.what();
    if (member.size() >= 2 && member.front() == '\'' && member.back() == '\'') {
      member = member.substr(1, member.size() - 2);
    }
    throw unreadable(std::string(NOT_AN_EXPORT_AS_IT_STANDS) +
                     (member == "key" ? "a setting" : "an account") + " has no " + member + ".");
  } catch (const store::StoreError& e) {
    // A value the schema refuses is the file's fault; anything else (a full disk, a busy
    // database) is the server's.
    std::string what = e.what();
    if (what.find("constraint failed") == std::string::npos &&
        what.find("datatype mismatch") == std::string::npos) {
      throw;
    }
    throw unreadable(std::string(NOT_AN_EXPORT_AS_IT_STANDS) + plain_store_refusal(what) + ".");
  } catch (const std::runtime_error& e) {
    // The document's shape: a record that is not an object, a column its table does not
    // have, a list or an object where a value belongs.
    throw unreadable(std::string(NOT_AN_EXPORT_AS_IT_STANDS) + spaced(valid_utf8(e.what())) + ".");
  }
  send_ok(res);
}

void onboarding_status(const fs::path& data_dir, const Call&, httplib::Response& res) {
  send_json(res, Json{{"show_tour", !store::has_seen_tour(data_dir)}});
}

void onboarding_tour_seen(const fs::path& data_dir, std::chrono::sys_days today, const Call&,
                          httplib::Response& res) {
  store::mark_tour_seen(data_dir, today);
  store::restrict_to_owner(data_dir / store::detail::TOUR_FILE);
  send_ok(res);
}

void get_sample_data(const store::StorePaths& store, const Call&, httplib::Response& res) {
  send_json(res, store::to_json(store::sample_data(store.data_dir, store.db_path)));
}

void remove_sample_data(const store::StorePaths& store, const Call&, httplib::Response& res) {
  send_json(res, store::to_json(store::remove_sample_data(store.data_dir, store.db_path)));
}

}  // namespace app
