// The automatic backups in the data folder's backups/: one before every change that replaces
// many rows at once (an import, a reset, a CSV or statement import, a restore, a schema
// migration) and one a day, each a checked copy (store::write_backup). A backup's file name
// says when and why it was taken, so the set needs no index of its own that could disagree
// with it. After each new backup, the old ones the rule below does not keep are removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace portfolio {

enum class BackupReason {
  daily,
  before_import,
  before_reset,
  before_csv_import,
  before_statement_import,
  before_restore,
  before_migration,
};

// "daily", "before_import", ...: the name the API and the file names use.
std::string_view reason_name(BackupReason reason);
std::optional<BackupReason> reason_from_name(std::string_view name);

struct BackupId {
  std::chrono::sys_seconds taken;  // UTC
  BackupReason reason;

  friend bool operator==(const BackupId&, const BackupId&) = default;
};

// "2026-12-18T140205Z before_import.db": sorts by time as text.
std::string file_name(const BackupId& id);
// The backup a file name names; null for any other file.
std::optional<BackupId> read_file_name(std::string_view name);

// How many of each kind are kept: the newest daily backups, the newest daily backup of each of
// the newest weeks (Monday to Sunday) and months that have one, and the newest backups taken
// before a change.
inline constexpr int KEEP_DAILY = 7;
inline constexpr int KEEP_WEEKLY = 4;
inline constexpr int KEEP_MONTHLY = 12;
inline constexpr int KEEP_BEFORE_CHANGE = 20;

// The backups of `all` (any order) the rule above does not keep, oldest first.
std::vector<BackupId> to_prune(std::vector<BackupId> all);

// backups/ in the data folder.
std::filesystem::path backups_dir(const std::filesystem::path& data_dir);

// The backups in `data_dir`, newest first, with their sizes in bytes.
struct BackupFile {
  BackupId id;
  std::uintmax_t size = 0;
};
std::vector<BackupFile> list_backups(const std::filesystem::path& data_dir);

// Takes a backup of `db` for `reason` at `now` (or a second after the newest one, when that is
// not earlier), creating backups/ owner-only when missing, then
// (unless `prune` is false) removes what the rule no longer keeps. Throws store::StoreError
// when the copy cannot be written or fails its check (nothing of it is left, nothing pruned).
BackupId take_backup(store::Db& db, const std::filesystem::path& data_dir, BackupReason reason,
                     std::chrono::sys_seconds now, bool prune = true);

// Removes the backups the rule no longer keeps.
void prune_backups(const std::filesystem::path& data_dir);

// Removes what copies cut short by a kill left in backups/ (store::unfinished_name). Called at
// start, before any backup of this run is under way.
void remove_unfinished_backups(const std::filesystem::path& data_dir);

// Takes the day's backup unless one was taken on `now`'s UTC day; the backup taken, if any.
std::optional<BackupId> take_daily_backup_if_due(store::Db& db,
                                                 const std::filesystem::path& data_dir,
                                                 std::chrono::sys_seconds now);

// What the page says when the day's backup could not be taken; the data is unchanged.
inline constexpr const char* DAILY_BACKUP_FAILED =
    "Korvel could not take today's backup of your data, so the newest backup is older than "
    "today. Your data is unchanged. Check that the disk has free space; Korvel tries again the "
    "next time the overview loads.";

// The day's backup for a program left running for days: taken at the first call on a UTC day
// that has none (the start takes it too). A failure is logged through `log` with its cause and
// answered with DAILY_BACKUP_FAILED for the page; nothing when it was taken or not due.
std::optional<std::string> keep_daily_backup(const store::StorePaths& paths,
                                             std::chrono::sys_seconds now,
                                             const std::function<void(const std::string&)>& log);

// A backup as the page lists it: the file, and the net worth it holds (its newest snapshot's)
// with that snapshot's date; none when it holds no snapshot or cannot be read.
struct BackupEntry {
  BackupFile file;
  std::optional<double> net_worth;
  std::optional<std::string> net_worth_date;
};
std::vector<BackupEntry> backup_list(const store::StorePaths& paths);

// {"name", "taken" (ISO 8601, UTC), "reason", "size", "net_worth", "net_worth_date"}.
nlohmann::ordered_json to_json(const BackupEntry& entry);

// Takes a backup before a change that replaces many rows. When it cannot be taken the change
// must not go ahead: refuses with a plain message naming `change` ("the import").
void back_up_before(const store::StorePaths& paths, BackupReason reason, std::string_view change,
                    std::chrono::sys_seconds now);

// Puts the backup named `name` (a file name as listed) in place of the store: the store as it is
// is backed up first, the backup is checked, every row replaced in one transaction, and the
// schema brought up to date. Refuses a name that is not a listed backup (not_found) and a
// backup that fails its check (unreadable_file); the store is then unchanged.
void restore(const store::StorePaths& paths, std::string_view name, std::chrono::sys_seconds now);

}  // namespace portfolio
