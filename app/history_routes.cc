/*
 * Hands each history request to the portfolio layer and writes the result as JSON. The two reads
 * differ only in the query they call: both take the range from the URL and send the vector through
 * send_list.
 */
#include "app/history_routes.h"

#include <string>
#include <vector>

#include "finance_lib/portfolio/history.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string range_of(const Call& call) {
  return call.req.has_param("range") ? call.req.get_param_value("range") : "all";
}

template <class T>
void send_list(httplib::Response& res, const std::vector<T>& items) {
  // Starting from an array makes an empty history answer [] rather than null.
  Json list = Json::array();
  for (const T& item : items) list.push_back(portfolio::to_json(item));
  send_json(res, list);
}

}  // namespace

void get_history(const fs::path& db_path, std::chrono::sys_days today, const Call& call,
                 httplib::Response& res) {
  send_list(res, portfolio::get_history(db_path, today, range_of(call)));
}

void get_history_by_category(const fs::path& db_path, std::chrono::sys_days today, const Call& call,
                             httplib::Response& res) {
  send_list(res, portfolio::get_history_by_category(db_path, today, range_of(call)));
}

void delete_snapshot(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // The id is parsed before the call, so a malformed one throws 422 with nothing deleted.
  portfolio::delete_snapshot(db_path, call.int_param("snapshot_id"));
  send_json(res, Json{{"ok", true}});
}

}  // namespace app
