// Copies of the store taken while the program runs, with SQLite's online backup API: a copy of
// the live file could catch a write half-done, the backup API never does. Each copy is checked
// before it counts.
#pragma once

#include <filesystem>

#include "finance_lib/store/db.h"

namespace store {

// Pages copied per step of a backup; other connections may write between steps.
inline constexpr int BACKUP_PAGES_PER_STEP = 512;

// Writes a copy of `db`'s database to `path`, which must not exist yet: created owner-only,
// filled a step at a time, left in rollback-journal mode so the file stands alone (no -wal or
// -shm beside it), then checked with PRAGMA integrity_check. The copy is written under
// unfinished_name(path) and renamed to `path` only once it passes, so `path` never holds a copy
// that is not whole. On any failure (a full disk, a failed check) the partial file is removed
// and StoreError is thrown; the store is untouched.
void write_backup(Db& db, const std::filesystem::path& path,
                  int pages_per_step = BACKUP_PAGES_PER_STEP);

// The name a backup to `path` has while it is being written: `path` with ".partial" added.
std::filesystem::path unfinished_name(const std::filesystem::path& path);

// Replaces every row of `db`'s database with those of the backup at `path`, in one write
// transaction through the backup API: other connections see the old store or the restored one,
// never a mix, and a process killed part-way leaves the old one. The backup is checked first;
// one that fails its check is refused with StoreError of kind corrupt and nothing changes.
// The caller brings the schema up to date afterwards (an older backup lacks newer columns).
void restore_backup(Db& db, const std::filesystem::path& path);

// Whether the database file at `path` opens read-only and passes PRAGMA integrity_check.
// Never throws.
bool passes_integrity_check(const std::filesystem::path& path);

}  // namespace store
