// Which rows are the first run's sample data, so the front end can mark them and offer to remove
// them whatever they have been renamed to. The ids the seeding created are kept in
// sample_data.json in the data directory. A data directory seeded before that record existed has
// none, and there the sample rows are still told by their names beginning with the word "Demo".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {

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
SampleIds sample_data(const std::filesystem::path& data_dir, const std::filesystem::path& db_path);

// Records `seeded` beside what `sample_data` finds now, so a second seeding (after
// onboarded.json was removed by hand) keeps the first one's rows marked. The file is written
// whole and readable by its owner only. Throws std::runtime_error when it cannot be written.
void record_sample_data(const std::filesystem::path& data_dir, const std::filesystem::path& db_path,
                        const SampleIds& seeded);

// Removes every sample row in one transaction: the sample accounts (with their holdings,
// valuations and cash flows), the sample contribution rules and credit scores, and the
// snapshots from the first seeded one on, whose totals all counted the samples (the dashboard
// writes today's again from what is left). The user's own accounts, rules and scores stay.
// Afterwards the record lists nothing, so a new row that reuses a freed id is never taken for
// a sample. Throws std::runtime_error when the record cannot be written.
SampleRemoval remove_sample_data(const std::filesystem::path& data_dir,
                                 const std::filesystem::path& db_path);

namespace detail {

inline constexpr const char* SAMPLE_FILE = "sample_data.json";

// True when `name` begins with "Demo" followed by the end or a character that is not an ASCII
// letter, digit or underscore ("Demo Home", "Demo-1", "Demo"; not "Demolition", "demo x").
bool has_sample_name(std::string_view name);

}  // namespace detail

}  // namespace store
