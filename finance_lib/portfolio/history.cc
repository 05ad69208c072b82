/*
 * Turns stored snapshots into chart points and into the difference between the two newest ones.
 * Rows pass from the store through check_snapshots, and its readable ones alone go on, which is
 * why breakdowns are dereferenced below without a test. Both chart functions take their first day
 * from range_cutoff, so the same key covers the same days in each. They open their own connection,
 * while since_last_update works on the caller's.
 */
#include "finance_lib/portfolio/history.h"

#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/portfolio/unreadable.h"

namespace portfolio {

namespace {

// A change must exceed this, so floating-point residue from the subtraction does not list a
// category as changed.
constexpr double CHANGE_THRESHOLD = 0.005;

// The first day a chart range shows, or nothing for every day.
std::optional<std::string> range_cutoff(std::chrono::sys_days today, std::string_view range_key) {
  // Stays empty for "all", whose kind is none, and for a key that matches no entry; callers take
  // empty as no limit.
  std::optional<std::string> cutoff;
  for (const auto& range : detail::HISTORY_RANGES) {
    if (range.key != range_key) continue;
    if (range.cutoff == detail::Cutoff::start_of_year) {
      std::chrono::year_month_day ymd(today);
      cutoff = common::format_date(std::chrono::sys_days(ymd.year() / std::chrono::January / 1));
    } else if (range.cutoff == detail::Cutoff::days_back) {
      // For "1m" on 2024-03-31 this gives 2024-02-29, 31 days earlier.
      cutoff = common::format_date(today - std::chrono::days(range.days));
    }
  }
  return cutoff;
}

// A missing name counts as 0, but a member that is present and not a number makes get throw.
double member_or_zero(const nlohmann::json& object, const std::string& name) {
  auto it = object.find(name);
  return it == object.end() ? 0.0 : it->get<double>();
}

}  // namespace

nlohmann::ordered_json to_json(const HistoryPoint& point) {
  nlohmann::ordered_json j;
  j["date"] = point.date;
  j["total_value"] = point.total_value;
  j["total_debt"] = point.total_debt;
  return j;
}

nlohmann::ordered_json to_json(const SinceLastUpdate& since) {
  nlohmann::ordered_json j;
  j["since_date"] = since.since_date;
  j["total_delta"] = since.total_delta;
  // Set before the loop so that no changes gives {} rather than a missing member.
  j["by_category"] = nlohmann::ordered_json::object();
  for (const auto& [category, delta] : since.by_category) j["by_category"][category] = delta;
  return j;
}

nlohmann::ordered_json to_json(const CategoryPoint& point) {
  nlohmann::ordered_json j;
  j["date"] = point.date;
  nlohmann::ordered_json categories = nlohmann::ordered_json::object();
  for (const auto& [name, value] : point.categories) categories[name] = value;
  j["categories"] = std::move(categories);
  return j;
}

std::vector<HistoryPoint> get_history(const std::filesystem::path& db_path,
                                      std::chrono::sys_days today, std::string_view range_key) {
  std::vector<HistoryPoint> points;
  {
    store::Db db = store::get_db(db_path);
    db.begin();  // the rows and their check read one committed state
    for (store::Snapshot& row : check_snapshots(db, store::read_snapshots(db)).readable) {
      points.push_back({std::move(row.date), row.total_value, row.total_debt});
    }
    db.commit();
  }
  // Applied after the check, so every row is read and checked whatever the range.
  std::optional<std::string> cutoff = range_cutoff(today, range_key);
  if (!cutoff) return points;
  // ISO dates order correctly as text, and the cut-off day itself is kept.
  std::erase_if(points, [&](const HistoryPoint& p) { return p.date < *cutoff; });
  return points;
}

std::vector<CategoryPoint> get_history_by_category(const std::filesystem::path& db_path,
                                                   std::chrono::sys_days today,
                                                   std::string_view range_key) {
  std::optional<std::string> cutoff = range_cutoff(today, range_key);
  std::vector<CategoryPoint> points;
  store::Db db = store::get_db(db_path);
  db.begin();  // the rows and their check read one committed state
  for (store::Snapshot& row :
       check_snapshots(db, store::read_snapshots(db, cutoff.value_or(""))).readable) {
    CategoryPoint point{std::move(row.date), {}};
    // Kept in a named variable because items() refers to the object, which must outlive the loop.
    const nlohmann::json breakdown = *read_breakdown(row.breakdown);
    for (const auto& [name, value] : breakdown.items()) point.categories[name] = value.get<double>();
    points.push_back(std::move(point));
  }
  db.commit();
  return points;
}

std::optional<SinceLastUpdate> since_last_update(store::Db& db) {
  // The two latest that can be read; rows set aside are passed over, reading further back only
  // when there are some.
  std::vector<store::Snapshot> rows;
  // Asks for 2 rows, then 8, then 32, each time from the newest again, so rows is replaced and not
  // appended to.
  for (int count = 2;; count *= 4) {
    std::vector<store::Snapshot> latest = store::read_latest_snapshots(db, count);
    // Fewer rows than asked for means the table is exhausted, which ends the loop. Taken before
    // latest is moved from.
    const bool every_row = latest.size() < static_cast<std::size_t>(count);
    rows = check_snapshots(db, std::move(latest)).readable;
    if (rows.size() >= 2 || every_row) break;
  }
  if (rows.size() < 2) return std::nullopt;

  const store::Snapshot& latest = rows[0];
  const store::Snapshot& earlier = rows[1];
  nlohmann::json now = *read_breakdown(latest.breakdown);
  nlohmann::json before = *read_breakdown(earlier.breakdown);

  // The union of both days' names, so a category that vanished still shows: 500 before and absent
  // now gives -500.
  std::set<std::string> categories;
  for (const auto& item : now.items()) categories.insert(item.key());
  for (const auto& item : before.items()) categories.insert(item.key());

  SinceLastUpdate since;
  since.since_date = earlier.date;
  // Comes from the stored totals, not from the categories, so small changes left out below still
  // count here.
  since.total_delta = latest.total_value - earlier.total_value;
  for (const auto& category : categories) {
    double delta = member_or_zero(now, category) - member_or_zero(before, category);
    if (std::fabs(delta) > CHANGE_THRESHOLD) since.by_category[category] = delta;
  }
  return since;
}

// Goes by row id, so nothing in the row has to be readable.
void delete_snapshot(const std::filesystem::path& db_path, std::int64_t snapshot_id) {
  store::Db db = store::get_db(db_path);
  store::delete_snapshot(db, snapshot_id);
}

}  // namespace portfolio
