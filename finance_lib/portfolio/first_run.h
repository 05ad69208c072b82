// The data directory and the first run. Opening the data directory creates it and the store
// when missing, and on the first run seeds sample accounts in every category with a year of
// monthly history, so the first dashboard is not empty; every sample account's name begins
// with "Demo". Marker files in the data directory remember that the seeding happened
// (onboarded.json) and that the front end's guided tour has been shown (tour_seen.json); only a
// marker's existence counts, its content is never read. The ids the seeding created are kept in
// sample_data.json, so the front end can mark the sample rows and offer to remove them
// whatever they have been renamed to; a data directory seeded before that record existed has
// none, and there the sample rows are told by their names beginning with the word "Demo".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace portfolio {

// Where the store keeps its files (finance.db and the marker files).
using StorePaths = store::StorePaths;

// Creates the data directory and the store when missing (see store::init_store), brings the
// schema up to date (after a backup when an existing store's tables change), takes the day's
// backup of an existing store (backups.h; a failure of either is logged through `log`, and the
// start goes on), and on the first run (no onboarded.json) seeds the sample data, records
// its ids and writes onboarded.json, in that order: the marker is written only once the
// seeding has committed, so a failed seeding is tried again at the next start. The markers are
// made readable by their owner only. Throws when any of it fails.
StorePaths open_store(const std::filesystem::path& data_dir, std::chrono::sys_days today,
                      std::chrono::sys_seconds now,
                      const std::function<void(const std::string&)>& log);

// True when onboarded.json exists in `data_dir` (whatever it holds).
bool has_onboarded(const std::filesystem::path& data_dir);
// Writes onboarded.json as {"onboarded_at": "YYYY-MM-DD"}, replacing any earlier file.
// Throws std::runtime_error when the file cannot be written.
void mark_onboarded(const std::filesystem::path& data_dir, std::chrono::sys_days today);

// True when tour_seen.json exists in `data_dir` (whatever it holds).
bool has_seen_tour(const std::filesystem::path& data_dir);
// Writes tour_seen.json as {"seen_at": "YYYY-MM-DD"}, replacing any earlier file, readable by
// its owner only. Throws std::runtime_error when the file cannot be written.
void mark_tour_seen(const std::filesystem::path& data_dir, std::chrono::sys_days today);

// Ids of sample rows, each list ascending.
struct SampleIds {
  std::vector<std::int64_t> account_ids;
  std::vector<std::int64_t> contribution_ids;
  // Known from the record only: a store seeded before these were recorded has none.
  std::vector<std::int64_t> credit_score_ids;
  // The first seeded snapshot's date; every snapshot from that day on counted the samples.
  std::optional<std::string> snapshots_from;
};

// {"account_ids": [...], "contribution_ids": [...]}: what the front end marks as sample.
nlohmann::ordered_json to_json(const SampleIds& ids);

// Adds the demo rows in one transaction: five accounts, two holdings, a year of monthly
// valuations (and the bank's deposits as cash flows), thirteen monthly snapshots that value
// those rows on their day as the dashboard values them (a date that already has one keeps it),
// one credit score and one contribution rule. On any failure nothing is left behind and the failure is passed on.
// Answers the ids of the accounts, contribution rule and credit score it added, and the date of
// its first snapshot.
SampleIds seed_demo_data(const std::filesystem::path& db_path, std::chrono::sys_days today);

// What remove_sample_data took away, counted by kind.
struct SampleRemoval {
  std::int64_t accounts = 0;
  std::int64_t contributions = 0;
  std::int64_t credit_scores = 0;
  std::int64_t snapshots = 0;
};
nlohmann::ordered_json to_json(const SampleRemoval& removed);

// The sample rows that still exist: the recorded ids, or, without a readable record, every
// account and contribution whose name begins with the word "Demo". Reads, never writes.
SampleIds sample_data(const StorePaths& paths);

// Records `seeded` beside what `sample_data` finds now, so a second seeding (after
// onboarded.json was removed by hand) keeps the first one's rows marked. The file is written
// whole and readable by its owner only. Throws std::runtime_error when it cannot be written.
void record_sample_data(const StorePaths& paths, const SampleIds& seeded);

// Removes every sample row in one transaction: the sample accounts (with their holdings,
// valuations and cash flows), the sample contribution rules and credit scores, and the
// snapshots from the first seeded one on, whose totals all counted the samples (the dashboard
// writes today's again from what is left). The user's own accounts, rules and scores stay.
// Afterwards the record lists nothing, so a new row that reuses a freed id is never taken for
// a sample. Throws std::runtime_error when the record cannot be written.
SampleRemoval remove_sample_data(const StorePaths& paths);

namespace detail {

inline constexpr const char* ONBOARDED_FILE = "onboarded.json";
inline constexpr const char* TOUR_FILE = "tour_seen.json";
inline constexpr const char* SAMPLE_FILE = "sample_data.json";

// The date `n` months before `today` as YYYY-MM-DD, its day clamped to the 28th (also for
// n = 0) so that every month has it.
std::string months_ago(std::chrono::sys_days today, int n);

// True when `name` begins with "Demo" followed by the end or a character that is not an ASCII
// letter, digit or underscore ("Demo Home", "Demo-1", "Demo"; not "Demolition", "demo x").
bool has_sample_name(std::string_view name);

}  // namespace detail

}  // namespace portfolio
