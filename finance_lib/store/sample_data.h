// Which rows are the first run's sample data, so the front end can mark them and offer to remove
// them whatever they have been renamed to. The ids the seeding created are kept in
// sample_data.json in the data directory. A data directory seeded before that record existed has
// none, and there the sample rows are still told by their names beginning with the word "Demo".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store {

// Ids of sample rows, each list ascending.
struct SampleIds {
  std::vector<std::int64_t> account_ids;
  std::vector<std::int64_t> contribution_ids;
};

// {"account_ids": [...], "contribution_ids": [...]}.
nlohmann::ordered_json to_json(const SampleIds& ids);

// The sample rows that still exist: the recorded ids, or, without a readable record, every
// account and contribution whose name begins with the word "Demo". Reads, never writes.
SampleIds sample_data(const std::filesystem::path& data_dir, const std::filesystem::path& db_path);

// Records `seeded` beside what `sample_data` finds now, so a second seeding (after
// onboarded.json was removed by hand) keeps the first one's rows marked. The file is written
// whole and readable by its owner only. Throws std::runtime_error when it cannot be written.
void record_sample_data(const std::filesystem::path& data_dir, const std::filesystem::path& db_path,
                        const SampleIds& seeded);

namespace detail {

inline constexpr const char* SAMPLE_FILE = "sample_data.json";

// True when `name` begins with "Demo" followed by the end or a character that is not an ASCII
// letter, digit or underscore ("Demo Home", "Demo-1", "Demo"; not "Demolition", "demo x").
bool has_sample_name(std::string_view name);

}  // namespace detail

}  // namespace store
