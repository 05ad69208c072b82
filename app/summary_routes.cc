#include "app/summary_routes.h"

#include "finance_lib/portfolio/dashboard.h"
#include "port/memory.h"

namespace app {

void get_summary(const std::filesystem::path& db_path, market::MarketData& md,
                 std::chrono::sys_days today, const Call&, httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::build_dashboard(db_path, md, today)));
  // The valued book and its JSON are gone by now; without this each server thread that ever
  // built a large dashboard keeps its pages.
  port::return_free_memory();
}

}  // namespace app
