// The net-worth history: the chart's points by range, the chart by category, and the
// dashboard's "since last update" note, which compares the two latest snapshots. The dashboard
// writes today's snapshot (dashboard.h); this only reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/snapshots.h"

namespace portfolio {

// One point of the net-worth chart.
struct HistoryPoint {
  std::string date;
  double total_value = 0.0;
  double total_debt = 0.0;
};
nlohmann::ordered_json to_json(const HistoryPoint& point);

// The snapshots dated on or after the cut-off of `range_key` (see detail::HISTORY_RANGES),
// oldest first, but those that cannot be read (check_snapshots). A key that is not in the table,
// the empty one included, gives every row.
std::vector<HistoryPoint> get_history(const std::filesystem::path& db_path,
                                      std::chrono::sys_days today,
                                      std::string_view range_key = "all");

// One point of the chart by category: each category's value on that day, debts under "debt".
struct CategoryPoint {
  std::string date;
  std::map<std::string, double> categories;
};
// {"date": ..., "categories": {"bank": 8200.0, ...}}, categories by name.
nlohmann::ordered_json to_json(const CategoryPoint& point);

// The snapshots' breakdowns over the same range as get_history, oldest first, but those that
// cannot be read (check_snapshots).
std::vector<CategoryPoint> get_history_by_category(const std::filesystem::path& db_path,
                                                   std::chrono::sys_days today,
                                                   std::string_view range_key = "all");

// The change between the two latest snapshots.
struct SinceLastUpdate {
  std::string since_date;                     // the earlier snapshot's date
  double total_delta = 0.0;                   // reported even when 0
  std::map<std::string, double> by_category;  // only changes above 0.005 in absolute value
};
nlohmann::ordered_json to_json(const SinceLastUpdate& since);

// The change from the second-latest to the latest snapshot that can be read (check_snapshots),
// on `db` inside the caller's transaction; nothing with fewer than two such rows. A category
// absent on one of the two days counts as 0 there.
std::optional<SinceLastUpdate> since_last_update(store::Db& db);

// Deletes one snapshot, the way a snapshot that cannot be read is removed; one already gone
// is no error.
void delete_snapshot(const std::filesystem::path& db_path, std::int64_t snapshot_id);

namespace detail {

// How a chart range finds its cut-off day.
enum class Cutoff { days_back, start_of_year, none };

struct HistoryRange {
  std::string_view key;
  Cutoff cutoff;
  int days;  // for Cutoff::days_back only
};

inline constexpr HistoryRange HISTORY_RANGES[] = {
    {"1m", Cutoff::days_back, 31},     {"3m", Cutoff::days_back, 92},
    {"ytd", Cutoff::start_of_year, 0}, {"1y", Cutoff::days_back, 366},
    {"all", Cutoff::none, 0},
};

}  // namespace detail

}  // namespace portfolio
