/*
 * Turns the portfolio layer's backup list into a JSON array and passes a requested backup name to
 * its restore.
 */
#include "app/backup_routes.h"

#include "finance_lib/portfolio/backups.h"

namespace app {

// Returned by value; the range-for in read_json_as keeps the temporary list alive for its whole
// loop.
std::vector<Field<RestoreIn>> RestoreIn::fields() { return {{"name", &RestoreIn::name, true}}; }

void list_backups(const portfolio::StorePaths& paths, const Call&, httplib::Response& res) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& entry : portfolio::backup_list(paths)) list.push_back(portfolio::to_json(entry));
  send_json(res, list);
}

void restore_backup(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                    const Call& call, httplib::Response& res) {
  portfolio::restore(paths, read_body<RestoreIn>(call.req).name, now);
  send_json(res, nlohmann::ordered_json{{"ok", true}});
}

}  // namespace app
