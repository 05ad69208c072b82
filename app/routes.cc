/*
 * Builds the table that ties a method and a path pattern to a handler, and supplies the two real
 * clocks, the local date and the current second. Handlers are plain functions with differing
 * parameters; small adapters wrap them into the one Handler signature by capturing what each
 * needs. Paths, clocks and strings are captured by copy, the lock state and the market by
 * reference, so those two must outlive the table. The dispatcher in app/service.cc walks the
 * entries from the top and runs the first whose method and pattern both match.
 */
#include "app/routes.h"

#include <ctime>
#include <utility>

#include "app/account_routes.h"
#include "app/backup_routes.h"
#include "app/csv_routes.h"
#include "app/data_file_routes.h"
#include "app/first_run_routes.h"
#include "app/history_routes.h"
#include "app/lock_routes.h"
#include "app/market_routes.h"
#include "app/planning_routes.h"
#include "app/summary_routes.h"
#include "app/system_routes.h"

namespace app {

namespace {

namespace fs = std::filesystem;

using StoreHandler = void (*)(const fs::path&, const Call&, httplib::Response&);
using DatedHandler = void (*)(const fs::path&, std::chrono::sys_days, const Call&,
                              httplib::Response&);
using LockHandler = void (*)(auth::LockState&, const Call&, httplib::Response&);
using PathsNowHandler = void (*)(const portfolio::StorePaths&, std::chrono::sys_seconds,
                                 const Call&, httplib::Response&);

}  // namespace

// The result is the local calendar date held in a sys_days, not the UTC day: shortly after
// midnight east of Greenwich the two differ.
std::chrono::sys_days local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r writes into the caller's tm, so requests on several threads don't share the static
  // buffer that localtime uses.
  localtime_r(&now, &tm);
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, while chrono takes both as written: 5 March 2025
  // arrives as 125, 2, 5 and becomes 2025/3/5.
  return sys_days(year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) /
                  day(static_cast<unsigned>(tm.tm_mday)));
}

// floor drops the fraction, so 12:00:00.9 gives 12:00:00 and the result is never ahead of the
// clock.
std::chrono::sys_seconds system_now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::vector<Route> route_table(const RouteDeps& deps) {
  std::vector<Route> routes;
  auto add = [&](const char* method, const char* pattern, const char* name, Handler h) {
    routes.push_back(Route{method, pattern, name, std::move(h)});
  };
  // Copies, because the handlers run long after this call while `deps` may be a temporary, as it
  // is in create_service.
  const fs::path db = deps.store.db_path;
  const fs::path data_dir = deps.store.data_dir;
  // The function is copied, not its result: each request asks for the date again, so a service
  // left running over midnight moves on to the new day.
  const TodayFn today = deps.today;
  // Capturing these references by reference binds the closures to the LockState and MarketData
  // themselves, not to these local names, so the closures stay valid after this function returns.
  auth::LockState& lock = deps.lock;
  market::MarketData& md = deps.market;
  // Handlers over the store alone, over the store and today's date, over the lock state.
  auto on_store = [&](StoreHandler h) -> Handler {
    // `h` is a function pointer copied into the closure; the adapter itself is gone once the table
    // is built.
    return [db, h](const Call& c, httplib::Response& r) { h(db, c, r); };
  };
  auto on_store_today = [&](DatedHandler h) -> Handler {
    return [db, today, h](const Call& c, httplib::Response& r) { h(db, today(), c, r); };
  };
  auto on_lock = [&](LockHandler h) -> Handler {
    return [&lock, h](const Call& c, httplib::Response& r) { h(lock, c, r); };
  };
  // Handlers that change many rows at once, after a backup taken now.
  const portfolio::StorePaths paths = deps.store;
  const NowFn now = deps.now;
  auto on_paths_now = [&](PathsNowHandler h) -> Handler {
    // The whole StorePaths goes along, not just the database path, and the time is read when the
    // request runs.
    return [paths, now, h](const Call& c, httplib::Response& r) { h(paths, now(), c, r); };
  };

  // Entries under GET answer HEAD too, since the dispatcher looks a HEAD request up as GET.
  add("GET", "/api/lock/status", "lock_status", on_lock(lock_status));
  add("POST", "/api/lock/lock", "lock_now", on_lock(lock_now));
  add("POST", "/api/lock/unlock-native", "unlock_native", on_lock(unlock_native));
  add("POST", "/api/lock/unlock-pin", "unlock_pin", on_lock(unlock_pin));
  add("POST", "/api/lock/set-pin", "set_pin", on_lock(set_pin));
  add("GET", "/api/accounts", "list_accounts", on_store(list_accounts));
  add("POST", "/api/accounts", "create_account", on_store(create_account));
  add("POST", "/api/accounts/{account_id}/terms", "update_debt_terms", on_store(update_debt_terms));
  add("POST", "/api/accounts/{account_id}/liquidity", "update_liquidity",
      on_store(update_liquidity));
  add("DELETE", "/api/accounts/{account_id}", "delete_account", on_store(delete_account));
  add("POST", "/api/accounts/{account_id}/cashflow", "add_cashflow", on_store(add_cashflow));
  add("POST", "/api/accounts/{account_id}/valuation", "add_valuation", on_store(add_valuation));
  add("POST", "/api/accounts/{account_id}/holdings", "add_holding", on_store(add_holding));
  add("POST", "/api/accounts/{account_id}/holdings/import", "import_holdings_csv",
      on_paths_now(import_holdings_csv));
  // The preview is bound to the database path alone, without the clock and the full paths that the
  // import receives.
  add("POST", "/api/accounts/{account_id}/holdings/csv/preview", "preview_holdings_csv",
      on_store(preview_holdings_csv));
  add("PUT", "/api/holdings/{holding_id}", "update_holding", on_store(update_holding));
  add("DELETE", "/api/holdings/{holding_id}", "delete_holding", on_store(delete_holding));
  add("GET", "/api/uk-hpi", "uk_hpi",
      [&md](const Call& c, httplib::Response& r) { uk_hpi(md, c, r); });
  add("GET", "/api/market/status", "market_status",
      [db, &md](const Call& c, httplib::Response& r) { market_status(db, md, c, r); });
  add("POST", "/api/market/retry", "market_retry",
      [db, &md](const Call& c, httplib::Response& r) { market_retry(db, md, c, r); });
  add("GET", "/api/accounts/{account_id}/history", "account_history", on_store(account_history));
  // `turn` copies a pointer, so every copy of this handler shares the one mutex; it is null unless
  // the caller of route_table sets it.
  add("GET", "/api/summary", "get_summary",
      [paths, &md, today, now, turn = deps.daily_backup](const Call& c, httplib::Response& r) {
        get_summary(paths, md, today(), now(), turn, c, r);
      });
  add("GET", "/api/history", "get_history", on_store_today(get_history));
  add("GET", "/api/credit-scores", "list_credit_scores", on_store(list_credit_scores));
  add("POST", "/api/credit-scores", "create_credit_score", on_store(create_credit_score));
  add("DELETE", "/api/credit-scores/{score_id}", "remove_credit_score",
      on_store(remove_credit_score));
  add("GET", "/api/settings/{key}", "get_setting_value",
      [db, variant = deps.variant](const Call& c, httplib::Response& r) {
        get_setting_value(db, variant, c, r);
      });
  add("POST", "/api/settings/{key}", "set_setting_value", on_store(set_setting_value));
  add("GET", "/api/contributions", "list_contributions", on_store(list_contributions));
  add("POST", "/api/contributions", "create_contribution", on_store(create_contribution));
  add("DELETE", "/api/contributions/{contribution_id}", "remove_contribution",
      on_store(remove_contribution));
  add("GET", "/api/export", "export_data", on_store_today(export_data));
  // Changes of many rows at once, each after a backup, and the backups themselves.
  add("POST", "/api/reset", "reset_data", on_paths_now(reset_data));
  add("POST", "/api/import", "import_data", on_paths_now(import_data));
  add("GET", "/api/backups", "list_backups",
      [paths](const Call& c, httplib::Response& r) { list_backups(paths, c, r); });
  add("POST", "/api/backups/restore", "restore_backup", on_paths_now(restore_backup));
  add("GET", "/api/onboarding/status", "onboarding_status",
      [data_dir](const Call& c, httplib::Response& r) { onboarding_status(data_dir, c, r); });
  add("POST", "/api/onboarding/tour-seen", "onboarding_tour_seen",
      [data_dir, today](const Call& c, httplib::Response& r) {
        onboarding_tour_seen(data_dir, today(), c, r);
      });
  add("GET", "/api/sample-data", "get_sample_data",
      [store = deps.store](const Call& c, httplib::Response& r) { get_sample_data(store, c, r); });
  add("GET", "/api/network-info", "network_info",
      [probe = deps.probe_ipv4](const Call& c, httplib::Response& r) {
        network_info(probe, c, r);
      });
  add("GET", "/api/version", "app_version",
      [variant = deps.variant](const Call& c, httplib::Response& r) {
        app_version(variant, c, r);
      });
  // The static files are tried only when no entry matches, so this one takes precedence over a
  // file of the same name in the static directory.
  add("GET", "/lock.html", "lock_page",
      [dir = deps.static_dir, variant = deps.variant](const Call& c, httplib::Response& r) {
        lock_page(dir, variant, c, r);
      });
  // Corrections of single records, the chart by category, the removal of the samples and of the
  // PIN.
  add("PUT", "/api/accounts/{account_id}", "rename_account", on_store(rename_account));
  add("PUT", "/api/accounts/{account_id}/valuations/{valuation_id}", "update_valuation",
      on_store(update_valuation));
  add("DELETE", "/api/accounts/{account_id}/valuations/{valuation_id}", "delete_valuation",
      on_store(delete_valuation));
  add("PUT", "/api/accounts/{account_id}/cashflows/{cashflow_id}", "update_cashflow",
      on_store(update_cashflow));
  add("DELETE", "/api/accounts/{account_id}/cashflows/{cashflow_id}", "delete_cashflow",
      on_store(delete_cashflow));
  // The dispatcher compares methods before patterns, so this entry and the DELETE on the same path
  // don't compete, wherever they stand. Order matters only between entries of one method whose
  // patterns can match the same path.
  add("PUT", "/api/contributions/{contribution_id}", "update_contribution",
      on_store(update_contribution));
  add("GET", "/api/history/categories", "get_history_by_category",
      on_store_today(get_history_by_category));
  // The removal of a snapshot the dashboard names as unreadable.
  add("DELETE", "/api/history/snapshots/{snapshot_id}", "delete_snapshot",
      on_store(delete_snapshot));
  add("DELETE", "/api/sample-data", "remove_sample_data",
      [store = deps.store](const Call& c, httplib::Response& r) {
        remove_sample_data(store, c, r);
      });
  add("POST", "/api/lock/remove-pin", "remove_pin", on_lock(remove_pin));
  // The CSV upload and its preview under one prefix; their first paths above stay, since the
  // page and existing callers use them.
  add("POST", "/api/accounts/{account_id}/csv/upload", "upload_holdings_csv",
      on_paths_now(import_holdings_csv));
  // Bound to the same function as the first preview path, so a change to preview_holdings_csv
  // shows under both. The names differ, which keeps the two entries distinguishable.
  add("POST", "/api/accounts/{account_id}/csv/preview", "preview_csv_upload",
      on_store(preview_holdings_csv));
  return routes;
}

}  // namespace app
