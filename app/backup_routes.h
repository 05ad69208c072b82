// Routes over the automatic backups (portfolio/backups.h): the list, and a restore of one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/body.h"
#include "app/http.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

struct RestoreIn {
  std::string name;  // a backup's name as listed
  static std::vector<Field<RestoreIn>> fields();
};

// GET /api/backups: [{"name", "taken", "reason", "size", "net_worth", "net_worth_date"}],
// newest first.
void list_backups(const portfolio::StorePaths& paths, const Call& call, httplib::Response& res);
// POST /api/backups/restore {"name"}: {"ok": true}; 404 for a name not listed, 400 for a
// backup that fails its check.
void restore_backup(const portfolio::StorePaths& paths, std::chrono::sys_seconds now,
                    const Call& call, httplib::Response& res);

}  // namespace app
