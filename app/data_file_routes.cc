/*
 * Passes whole-store export, reset and import to the portfolio layer; the caller supplies the date
 * or time, so no clock is read here.
 */
#include "app/data_file_routes.h"

#include "finance_lib/portfolio/data_file.h"

namespace app {

namespace {

void send_ok(httplib::Response& res) { send_json(res, nlohmann::ordered_json{{"ok", true}}); }

}  // namespace

void export_data(const std::filesystem::path& db_path, std::chrono::sys_days today, const Call&,
                 httplib::Response& res) {
  send_json(res, portfolio::export_data(db_path, today));
}

void reset_data(const portfolio::StorePaths& paths, std::chrono::sys_seconds now, const Call&,
                httplib::Response& res) {
  portfolio::reset_data(paths, now);
  send_ok(res);
}

void import_data(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                 const Call& call, httplib::Response& res) {
  // The body goes on as raw text, so the member checks and text limits of read_body do not apply.
  portfolio::import_data(paths, call.req.body, now);
  send_ok(res);
}

}  // namespace app
