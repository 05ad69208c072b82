// Routes over the data file (portfolio/data_file.h): the whole store exported as one document,
// such a document imported in place of everything, and a reset to an empty store.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/http.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// GET /api/export: the whole store as one document.
void export_data(const std::filesystem::path& db_path, std::chrono::sys_days today,
                 const Call& call, httplib::Response& res);
// POST /api/reset: empties every table after a backup; {"ok": true}.
void reset_data(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                const Call& call, httplib::Response& res);
// POST /api/import: the raw body is an export document that replaces the store, after a
// backup; 400 with a message the user can read when the document cannot be used, the store
// then unchanged.
void import_data(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                 const Call& call, httplib::Response& res);

}  // namespace app
