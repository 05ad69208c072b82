// The automatic backups in the data folder's backups/: one before every change that replaces
// many rows at once (an import, a reset, a CSV or statement import, a restore, a schema
// migration) and one a day, each a checked copy (store::write_backup). A backup's file name
// says when and why it was taken, so the set needs no index of its own that could disagree
// with it. After each new backup, the old ones the rule below does not keep are removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Takes a backup of `db` for `reason` at `now`, creating backups/ owner-only when missing, then
// removes what the rule no longer keeps. Throws store::StoreError when the copy cannot be
// written or fails its check (nothing of it is left, and nothing is pruned).
BackupId take_backup(store::Db& db, const std::filesystem::path& data_dir, BackupReason reason,
                     std::chrono::sys_seconds now);

// Takes the day's backup unless one was taken on `now`'s UTC day; the backup taken, if any.
std::optional<BackupId> take_daily_backup_if_due(store::Db& db,
                                                 const std::filesystem::path& data_dir,
                                                 std::chrono::sys_seconds now);

}  // namespace portfolio
