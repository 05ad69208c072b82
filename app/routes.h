// The route table: every API route and page the service answers, in the order they are tried,
// each handler bound to what it needs and nothing more (the store's paths, the market, the lock
// state, today's date).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/http.h"
#include "auth/lock.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/first_run.h"

namespace app {

// Today's calendar date; passed in so tests can fix it.
using TodayFn = std::function<std::chrono::sys_days()>;

// Today's date on the local calendar.
std::chrono::sys_days local_today();

// The moment now, to the second; passed in so tests can fix it.
using NowFn = std::function<std::chrono::sys_seconds()>;
std::chrono::sys_seconds system_now();

// What the handlers are bound to. The references must outlive the routes.
struct RouteDeps {
  portfolio::StorePaths store;
  market::MarketData& market;
  auth::LockState& lock;
  TodayFn today;
  std::string variant;               // KORVEL_APP_VARIANT as the launcher found it
  std::filesystem::path static_dir;  // the front end's files
  std::string probe_ipv4;            // the address the network information routes towards
  NowFn now = system_now;            // when a backup is taken
  std::mutex* daily_backup = nullptr;  // one dashboard load at a time takes the day's backup
};

// The routes in the order they are tried.
std::vector<Route> route_table(const RouteDeps& deps);

}  // namespace app
