// Routes over the net-worth history (portfolio/history.h): the chart's points and the chart by
// category, given the store's path and today's date.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/http.h"

namespace app {

// GET /api/history?range=...: the chart's points, oldest first; an unknown range gives all.
void get_history(const std::filesystem::path& db_path, std::chrono::sys_days today,
                 const Call& call, httplib::Response& res);

// GET /api/history/categories?range=...: each snapshot's value per category, oldest first, for
// the chart's stacked view; the range as for /api/history.
void get_history_by_category(const std::filesystem::path& db_path, std::chrono::sys_days today,
                             const Call& call, httplib::Response& res);

// DELETE /api/history/snapshots/{snapshot_id}: removes one snapshot (one the dashboard names as
// unreadable); {"ok": true}, also when it is gone already.
void delete_snapshot(const std::filesystem::path& db_path, const Call& call,
                     httplib::Response& res);

}  // namespace app
