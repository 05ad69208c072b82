// The upload of a broker's CSV export into an investment account, and its preview: the route
// reads the path and the multipart form and makes one portfolio call (portfolio/csv_import.h),
// which checks the account, reads the chosen columns and the file and, for the upload, adds
// its holdings in one transaction.
#pragma once

#include <chrono>

#include <filesystem>

#include "app/http.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// POST /api/accounts/{account_id}/csv/upload (also at its first path,
// /api/accounts/{account_id}/holdings/import) with the multipart field "file". Adds the file's
// holdings (existing ones stay) and answers {"imported", "errors", "matched_columns",
// "readings"}; a file that yields nothing is still a 200 whose errors say why. An optional
// multipart field "columns" (a JSON object of field to column name) replaces the detected
// columns; a choice the file cannot satisfy is a 422. "readings" tells how the file's dates and
// numbers were read.
void import_holdings_csv(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                         const Call& call, httplib::Response& res);

// POST /api/accounts/{account_id}/csv/preview (also at its first path,
// /api/accounts/{account_id}/holdings/csv/preview), the same form: what the upload would give,
// writing nothing: {"holdings", "errors", "matched_columns", "readings", "columns"} where
// "columns" are the file's header names as written.
void preview_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                          httplib::Response& res);

}  // namespace app
