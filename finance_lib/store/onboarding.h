// First-run demo data and the two onboarding markers. A new data directory gets sample
// accounts in every category with a year of monthly history, so the first dashboard is not
// empty; every sample account's name begins with "Demo". Two marker files in the data directory
// remember that the seeding happened and that the front end's guided tour has been shown.
// Only a marker's existence counts: its content is never read, and nothing here removes one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "finance_lib/store/sample_data.h"

namespace store {

// True when onboarded.json exists in `data_dir` (whatever it holds).
bool has_onboarded(const std::filesystem::path& data_dir);
// Writes onboarded.json as {"onboarded_at": "YYYY-MM-DD"}, replacing any earlier file.
// Throws std::runtime_error when the file cannot be written.
void mark_onboarded(const std::filesystem::path& data_dir, std::chrono::sys_days today);

// True when tour_seen.json exists in `data_dir` (whatever it holds).
bool has_seen_tour(const std::filesystem::path& data_dir);
// Writes tour_seen.json as {"seen_at": "YYYY-MM-DD"}, replacing any earlier file.
// Throws std::runtime_error when the file cannot be written.
void mark_tour_seen(const std::filesystem::path& data_dir, std::chrono::sys_days today);

// Adds the demo rows in one transaction: five accounts, two holdings, sixteen valuations,
// thirteen monthly snapshots (a date that already has one keeps it), one credit score and one
// contribution rule. On any failure nothing is left behind and the failure is passed on.
// Answers the ids of the accounts, contribution rule and credit score it added, and the date of
// its first snapshot.
SampleIds seed_demo_data(const std::filesystem::path& db_path, std::chrono::sys_days today);

namespace detail {

inline constexpr const char* ONBOARDED_FILE = "onboarded.json";
inline constexpr const char* TOUR_FILE = "tour_seen.json";

// The date `n` months before `today` as YYYY-MM-DD, its day clamped to the 28th (also for
// n = 0) so that every month has it.
std::string months_ago(std::chrono::sys_days today, int n);

}  // namespace detail

}  // namespace store
