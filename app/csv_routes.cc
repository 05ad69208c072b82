/*
 * Builds one CsvUpload from the path id and the multipart form, then passes it to the portfolio
 * import or preview and sends the result as JSON. Both handlers share upload_of, so they refuse
 * the same malformed requests.
 */
#include "app/csv_routes.h"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "finance_lib/portfolio/csv_import.h"

namespace app {

namespace {

// The path and the form, checked together before anything else so one 422 names both.
portfolio::CsvUpload upload_of(const Call& call) {
  nlohmann::json problems = nlohmann::json::array();
  std::optional<std::int64_t> account_id;
  try {
    account_id = call.int_param("account_id");
  } catch (const ApiError& e) {
    // Copied one by one into the shared list, so a missing file can be added to it.
    for (const auto& problem : e.detail) problems.push_back(problem);
  }
  auto file = call.req.files.find("file");
  if (file == call.req.files.end()) {
    problems.push_back(
        {{"loc", {"body", "file"}}, {"msg", "field required"}, {"type", "value_error.missing"}});
  }
  if (!problems.empty()) throw ApiError{422, problems};
  // Dereferencing account_id relies on a failed int_param having left at least one problem, which
  // makes the line above throw.
  portfolio::CsvUpload upload{*account_id, file->second.content, std::nullopt};
  auto columns = call.req.files.find("columns");
  // An absent field stays nullopt, while an empty one becomes an empty string.
  if (columns != call.req.files.end()) upload.columns = columns->second.content;
  return upload;
}

}  // namespace

void import_holdings_csv(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                         const Call& call, httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::import_holdings_csv(paths, upload_of(call), now)));
}

void preview_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                          httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::preview_holdings_csv(db_path, upload_of(call))));
}

}  // namespace app
