/*
 * Copies a database page by page between two SQLite connections, in either direction. A backup
 * fills a partial file, drops its write-ahead-log mode, is closed, checked through a fresh
 * connection and only then renamed; a failure from opening the copy onward removes the partial
 * file before throwing. A restore checks its source first, then overwrites the store in a single
 * step. Both directions wait and retry while a database is busy.
 */
#include "finance_lib/store/backup.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "port/files.h"

namespace store {

namespace {

// Closes a connection this file opened, whatever happens.
struct Connection {
  // Null until an open is tried, and closing null does nothing. A failed open can still leave a
  // handle here that needs closing.
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close_v2(handle); }
};

[[noreturn]] void fail_backup(const std::filesystem::path& path, int code,
                              const std::string& message) {
  // Removal errors are dropped so that the caller hears of the original failure.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(path.string() + "-journal", ignored);
  throw store_error(code, "backup to " + path.filename().string() + " failed: " + message);
}

}  // namespace

void write_backup(Db& db, const std::filesystem::path& path, int pages_per_step) {
  // symlink_status looks at the link itself, so even a link that leads nowhere counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    throw StoreError(StoreErrorKind::other,
                     "backup to " + path.filename().string() + " failed: the file exists");
  }
  // The copy is written under another name and takes its own once checked: a program killed
  // mid-copy leaves no file that reads as a backup, only a leftover under the other name.
  const std::filesystem::path partial = unfinished_name(path);
  {
    // Clears what a killed run left. SQLite could take an old journal beside the new file for an
    // interrupted transaction and roll it back into the copy.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    std::filesystem::remove(partial.string() + "-journal", ignored);
  }
  // Made before SQLite opens it, and the flags below lack CREATE, so SQLite never creates the file
  // with permissions of its own.
  port::create_owner_only_file(partial);
  Connection dest;
  int rc = sqlite3_open_v2(port::utf8_path(partial).c_str(), &dest.handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    fail_backup(partial, rc, dest.handle ? sqlite3_errmsg(dest.handle) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(dest.handle, 1);

  sqlite3_backup* backup = sqlite3_backup_init(dest.handle, "main", db.handle(), "main");
  if (!backup) {
    fail_backup(partial, sqlite3_extended_errcode(dest.handle), sqlite3_errmsg(dest.handle));
  }
  do {
    // With 512 pages a step, a 1,200-page store that nobody writes to meanwhile takes three steps:
    // 512, 512 and 176. SQLITE_OK means pages remain; SQLITE_DONE ends the loop.
    rc = sqlite3_backup_step(backup, pages_per_step);
    // Another connection writing holds the source briefly: wait and go on.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(5);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  // Finish frees the backup object even after a failed step, so it comes before either throw.
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) fail_backup(partial, rc, sqlite3_errstr(rc));
  if (finished != SQLITE_OK) {
    fail_backup(partial, sqlite3_extended_errcode(dest.handle), sqlite3_errmsg(dest.handle));
  }
  // The copy carries the store's write-ahead-log mode; a backup stands alone in one file.
  char* err = nullptr;
  rc = sqlite3_exec(dest.handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    fail_backup(partial, sqlite3_extended_errcode(dest.handle), message);
  }
  // The writing connection closes before the check and the rename; the null keeps the destructor
  // from closing it twice.
  sqlite3_close_v2(dest.handle);
  dest.handle = nullptr;
  if (!passes_integrity_check(partial)) {
    fail_backup(partial, SQLITE_CORRUPT, "the copy did not pass its integrity check");
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) fail_backup(partial, SQLITE_CANTOPEN, ec.message());
}

std::filesystem::path unfinished_name(const std::filesystem::path& path) {
  // Appended, not swapped for the extension: "a.db" gives "a.db.partial" in the same directory, so
  // the final rename needs no move between directories.
  return path.string() + ".partial";
}

void restore_backup(Db& db, const std::filesystem::path& path) {
  if (!passes_integrity_check(path)) {
    throw StoreError(StoreErrorKind::corrupt,
                     "restore of " + path.filename().string() + " refused: it fails its check");
  }
  Connection source;
  int rc = sqlite3_open_v2(port::utf8_path(path).c_str(), &source.handle,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    throw store_error(rc, "restore of " + path.filename().string() + " failed: " +
                              (source.handle ? sqlite3_errmsg(source.handle) : sqlite3_errstr(rc)));
  }
  sqlite3_backup* backup = sqlite3_backup_init(db.handle(), "main", source.handle, "main");
  if (!backup) db.fail("restore of " + path.filename().string());
  // Every page in one step: one write transaction on the store.
  do {
    // -1 asks for all remaining pages, so success is SQLITE_DONE and the loop repeats only for a
    // busy or locked database.
    rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(5);
  } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    throw store_error(rc, "restore of " + path.filename().string() + " failed: " +
                              sqlite3_errstr(rc));
  }
  if (finished != SQLITE_OK) db.fail("restore of " + path.filename().string());
}

bool passes_integrity_check(const std::filesystem::path& path) {
  Connection c;
  if (sqlite3_open_v2(port::utf8_path(path).c_str(), &c.handle,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(c.handle, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  // One row reading "ok" when the file is sound; otherwise a row for each fault found.
  bool ok = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* first = sqlite3_column_text(stmt, 0);
    // The text is compared before the second step, which invalidates it; that step must find no
    // further row.
    ok = first && std::string(reinterpret_cast<const char*>(first)) == "ok" &&
         sqlite3_step(stmt) == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  return ok;
}

}  // namespace store
