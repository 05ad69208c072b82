#include "app/summary_routes.h"

#include "finance_lib/portfolio/dashboard.h"

namespace app {

void get_summary(const std::filesystem::path& db_path, market::MarketData& md,
                 std::chrono::sys_days today, const Call&, httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::build_dashboard(db_path, md, today)));
}

}  // namespace app
