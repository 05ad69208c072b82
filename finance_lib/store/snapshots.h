// Net-worth snapshots: at most one row per calendar day holding the net worth, the total debt
// and the value of each account category (the breakdown, a JSON object stored as text). The
// dashboard refreshes today's row on every load; the chart reads the series by range, and the
// dashboard's "since last update" note compares the two latest rows.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {

class Db;

// Category -> value, in the order the categories first appear in the account list (which is
// alphabetical, accounts being read by category). Debts are under "debt", normally positive.
using Breakdown = std::vector<std::pair<std::string, double>>;

// One point of the net-worth chart.
struct HistoryPoint {
  std::string date;
  double total_value = 0.0;
  double total_debt = 0.0;
};
nlohmann::ordered_json to_json(const HistoryPoint& point);

// The change between the two latest snapshots.
struct SinceLastUpdate {
  std::string since_date;                     // the earlier snapshot's date
  double total_delta = 0.0;                   // reported even when 0
  std::map<std::string, double> by_category;  // only changes above 0.005 in absolute value
};
nlohmann::ordered_json to_json(const SinceLastUpdate& since);

// Writes today's snapshot; a second call on the same day overwrites that row's figures and
// keeps its id, so there is never more than one row per day. Throws std::invalid_argument
// when a breakdown value is not finite (it could not be stored as JSON).
void record_snapshot(const std::filesystem::path& db_path, std::chrono::sys_days today,
                     double total_value, double total_debt, const Breakdown& breakdown);
// The same on an open connection, inside the caller's transaction.
void record_snapshot(Db& db, std::chrono::sys_days today, double total_value, double total_debt,
                     const Breakdown& breakdown);

// The snapshots dated on or after the cut-off of `range_key` (see detail::HISTORY_RANGES),
// oldest first. A key that is not in the table, the empty one included, gives every row.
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

// The snapshots' breakdowns over the same range as get_history, oldest first. A stored
// breakdown that is not an object of numbers gives an empty set of categories for its day
// rather than failing the whole chart.
std::vector<CategoryPoint> get_history_by_category(const std::filesystem::path& db_path,
                                                   std::chrono::sys_days today,
                                                   std::string_view range_key = "all");

// The change from the second-latest to the latest snapshot; nothing with fewer than two rows.
// A category absent on one of the two days counts as 0 there. Throws when a stored breakdown
// is not a JSON object of numbers.
std::optional<SinceLastUpdate> get_since_last_update(const std::filesystem::path& db_path);
std::optional<SinceLastUpdate> get_since_last_update(Db& db);

// The breakdown as the store writes it: {"bank": 8200.0, "debt": 1450.0}. Members joined by
// ", ", names and values by ": ", characters outside ASCII escaped as \uXXXX; a double in its
// shortest round-trip form with ".0" on whole values, an integer as a plain integer. Throws
// std::invalid_argument unless `breakdown` is an object of finite numbers.
std::string breakdown_text(const nlohmann::ordered_json& breakdown);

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

// A double in its shortest round-trip form: 8200.0, 0.1, 1e-05, 1e+16, -0.0.
std::string float_text(double value);
// A JSON string literal with every character outside printable ASCII escaped.
std::string ascii_string_literal(std::string_view utf8);

}  // namespace detail

}  // namespace store
