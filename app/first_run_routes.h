// Routes over the first run (portfolio/first_run.h): the guided tour's marker and the sample
// rows the first run seeded.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/http.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// GET /api/onboarding/status: {"show_tour": true until the tour has been marked seen}.
void onboarding_status(const std::filesystem::path& data_dir, const Call& call,
                       httplib::Response& res);
// POST /api/onboarding/tour-seen: writes the tour marker afresh; {"ok": true}.
void onboarding_tour_seen(const std::filesystem::path& data_dir, std::chrono::sys_days today,
                          const Call& call, httplib::Response& res);
// GET /api/sample-data: {"account_ids": [...], "contribution_ids": [...]}, the first run's
// sample rows that still exist.
void get_sample_data(const portfolio::StorePaths& store, const Call& call, httplib::Response& res);
// DELETE /api/sample-data: removes everything the first run seeded (see
// portfolio::remove_sample_data) and answers what went.
void remove_sample_data(const portfolio::StorePaths& store, const Call& call,
                        httplib::Response& res);

}  // namespace app
