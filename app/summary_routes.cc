#include "app/summary_routes.h"

#include <iostream>

#include "finance_lib/common/text.h"
#include "finance_lib/portfolio/dashboard.h"
#include "port/memory.h"

namespace app {

void get_summary(const portfolio::StorePaths& paths, market::MarketData& md,
                 std::chrono::sys_days today, std::chrono::sys_seconds now,
                 std::mutex* daily_backup, const Call&, httplib::Response& res) {
  const auto log = [](const std::string& line) {
    std::cerr << common::escape_for_log(line) << '\n';
  };
  send_json(res, portfolio::to_json(
                     portfolio::load_dashboard(paths, md, today, now, daily_backup, log)));
  // The valued book and its JSON are gone by now; without this each server thread that ever
  // built a large dashboard keeps its pages.
  port::return_free_memory();
}

}  // namespace app
