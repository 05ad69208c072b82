/*
 * Makes dated copies of the store, thins them out and puts one back on request. A copy is known
 * only by its file name, which holds the second it was taken and the reason; listing, pruning and
 * restoring all read that name back, so `file_name` and `read_file_name` must change together. New
 * copies go through `take_backup`, which keeps their times strictly rising. What a failed copy
 * means depends on the caller: it stops a pending change, is only logged for the daily backup, and
 * does not hold up a restore when the store itself is at fault.
 */
#include "finance_lib/portfolio/backups.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <system_error>

#include "finance_lib/common/refusal.h"
#include "finance_lib/store/backup.h"
#include "finance_lib/store/snapshots.h"
#include "port/files.h"

namespace portfolio {

namespace {

using namespace std::chrono;

struct ReasonName {
  BackupReason reason;
  std::string_view name;
};

// These names are part of the file names on disk: after a change to one, older backups with that
// reason would no longer be listed, pruned or restored. A reason without a row here would be
// written as "daily".
constexpr ReasonName REASONS[] = {
    {BackupReason::daily, "daily"},
    {BackupReason::before_import, "before_import"},
    {BackupReason::before_reset, "before_reset"},
    {BackupReason::before_csv_import, "before_csv_import"},
    {BackupReason::before_statement_import, "before_statement_import"},
    {BackupReason::before_restore, "before_restore"},
    {BackupReason::before_migration, "before_migration"},
};

// Weeks counted from a Monday: 1970-01-01 was a Thursday, three days after one.
long week_of(sys_days d) { return (d.time_since_epoch().count() + 3 + 7 * 100000) / 7; }

// Numbers months without a gap or a clash across years: December 2024 is 24300 and January 2025 is
// 24301.
int month_of(sys_days d) {
  const year_month_day ymd{d};
  return static_cast<int>(ymd.year()) * 12 + static_cast<int>(static_cast<unsigned>(ymd.month()));
}

}  // namespace

std::string_view reason_name(BackupReason reason) {
  for (const auto& r : REASONS) {
    if (r.reason == reason) return r.name;
  }
  return "daily";
}

std::optional<BackupReason> reason_from_name(std::string_view name) {
  for (const auto& r : REASONS) {
    if (r.name == name) return r.reason;
  }
  return std::nullopt;
}

// A daily backup of 3 May 2024 at 14:07:09 UTC is named "2024-05-03T140709Z daily.db". The time
// has no colons, which Windows does not allow in file names. The fixed widths are what
// `read_file_name` counts on.
std::string file_name(const BackupId& id) {
  const sys_days day = floor<days>(id.taken);
  const year_month_day ymd{day};
  const hh_mm_ss time{id.taken - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d%02d%02dZ ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf + std::string(reason_name(id.reason)) + ".db";
}

std::optional<BackupId> read_file_name(std::string_view name) {
  // "YYYY-MM-DDTHHMMSSZ " is 19 characters; the reason and ".db" follow.
  if (name.size() < 19 + 3 || !name.ends_with(".db") || name[10] != 'T' || name[17] != 'Z' ||
      name[18] != ' ') {
    return std::nullopt;
  }
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const std::string stamp(name.substr(0, 18));
  // All seven conversions must succeed, the last one being the "Z" after the seconds. The fields
  // after the year are unsigned, so only their upper limits need a test here.
  if (std::sscanf(stamp.c_str(), "%4d-%2u-%2uT%2u%2u%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) != 7 ||
      tail != 'Z' || h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  const year_month_day ymd{year{y}, month{mo}, day{d}};
  // Catches what scans well but is no date, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  // The reason is what lies between the stamp and ".db": for a name of 27 characters, 27 - 19 - 3
  // leaves the 5 of "daily".
  auto reason = reason_from_name(name.substr(19, name.size() - 19 - 3));
  if (!reason) return std::nullopt;
  return BackupId{sys_days{ymd} + hours{h} + minutes{mi} + seconds{s}, *reason};
}

// Works on ids alone and gives back those to delete, oldest first. A daily backup stays if any of
// the daily, weekly or monthly rules wants it; the others have only their own count. Were
// KEEP_DAILY and KEEP_WEEKLY both 2, daily backups of Wednesday 15, Tuesday 14, Monday 13 and
// Sunday 12 May 2024 would keep 15 and 14 as the newest, 15 and 12 for their weeks, and give back
// 13.
std::vector<BackupId> to_prune(std::vector<BackupId> all) {
  std::sort(all.begin(), all.end(),
            [](const BackupId& a, const BackupId& b) { return a.taken > b.taken; });
  // Holds positions in the sorted list, so `all` must not be reordered from here on.
  std::set<std::size_t> keep;
  int daily = 0, before_change = 0;
  std::set<long> weeks;
  std::set<int> months;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const BackupId& b = all[i];
    if (b.reason != BackupReason::daily) {
      if (before_change++ < KEEP_BEFORE_CHANGE) keep.insert(i);
      continue;
    }
    const sys_days day = floor<days>(b.taken);
    if (daily++ < KEEP_DAILY) keep.insert(i);
    // Newest first: the first daily backup met in a week or month is its newest.
    if (!weeks.contains(week_of(day)) && static_cast<int>(weeks.size()) < KEEP_WEEKLY) {
      // Only weeks that have a backup use up a place, so a gap of idle weeks does not push older
      // ones out.
      weeks.insert(week_of(day));
      keep.insert(i);
    }
    if (!months.contains(month_of(day)) && static_cast<int>(months.size()) < KEEP_MONTHLY) {
      months.insert(month_of(day));
      keep.insert(i);
    }
  }
  std::vector<BackupId> out;
  // The test comes before the decrement, so the unsigned index stops at 0, and an empty list is
  // never indexed.
  for (std::size_t i = all.size(); i-- > 0;) {
    if (!keep.contains(i)) out.push_back(all[i]);
  }
  return out;
}

std::filesystem::path backups_dir(const std::filesystem::path& data_dir) {
  return data_dir / "backups";
}

std::vector<BackupFile> list_backups(const std::filesystem::path& data_dir) {
  std::vector<BackupFile> out;
  std::error_code ec;
  // With the error code given, a backups folder that does not exist yet reads as an empty one.
  for (const auto& entry : std::filesystem::directory_iterator(backups_dir(data_dir), ec)) {
    // `is_regular_file` follows links, so a link to a file has to be ruled out separately.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    auto id = read_file_name(entry.path().filename().string());
    if (!id) continue;
    out.push_back(BackupFile{*id, entry.file_size(ec)});
  }
  // `take_backup` relies on this order when it takes the first entry as the newest.
  std::sort(out.begin(), out.end(),
            [](const BackupFile& a, const BackupFile& b) { return a.id.taken > b.id.taken; });
  return out;
}

void prune_backups(const std::filesystem::path& data_dir) {
  std::vector<BackupId> present;
  for (const BackupFile& f : list_backups(data_dir)) present.push_back(f.id);
  for (const BackupId& old : to_prune(present)) {
    std::error_code ignored;
    // A file that cannot be removed stays, and is offered again at the next pruning. Files whose
    // names do not parse never get this far.
    std::filesystem::remove(backups_dir(data_dir) / file_name(old), ignored);
  }
}

// Removes whatever bears the partial name, so it must not run while a copy is being written.
void remove_unfinished_backups(const std::filesystem::path& data_dir) {
  std::error_code ec;
  const std::filesystem::path dir = backups_dir(data_dir);
  if (!std::filesystem::is_directory(dir, ec)) return;
  // Collected first and removed afterwards, so that the folder does not change while it is being
  // read.
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The copy itself, and the journal or log SQLite may have kept beside it.
    if (name.find(".db.partial") != std::string::npos) leftovers.push_back(entry.path());
  }
  for (const auto& path : leftovers) std::filesystem::remove(path, ec);
}

BackupId take_backup(store::Db& db, const std::filesystem::path& data_dir, BackupReason reason,
                     std::chrono::sys_seconds now, bool prune) {
  const std::filesystem::path dir = backups_dir(data_dir);
  // The folder is made, and closed to other users, only when it is missing. `create_directory`
  // makes a single level, so `data_dir` must already exist.
  if (!std::filesystem::is_directory(dir)) {
    std::filesystem::create_directory(dir);
    port::make_owner_only_dir(dir);
  }
  // Newest first must be the order they were taken: a backup taken within the second of the
  // last one (a reset, then its restore) is named a second after it.
  BackupId id{floor<seconds>(now), reason};
  const auto present = list_backups(data_dir);
  // This also covers a clock that was set back: if the newest backup says 12:00:00 and it is now
  // 11:00:00, the new one is named 12:00:01.
  if (!present.empty() && present.front().id.taken >= id.taken) {
    id.taken = present.front().id.taken + seconds{1};
  }
  store::write_backup(db, dir / file_name(id));
  // Comes after the copy, so a copy that throws costs no older backup.
  if (prune) prune_backups(data_dir);
  return id;
}

std::vector<BackupEntry> backup_list(const store::StorePaths& paths) {
  std::vector<BackupEntry> out;
  for (BackupFile& file : list_backups(paths.data_dir)) {
    // `file` is moved from here, so the code below reads the id through `entry`.
    BackupEntry entry{std::move(file), std::nullopt, std::nullopt};
    try {
      store::Db db = store::get_db(backups_dir(paths.data_dir) / file_name(entry.file.id));
      auto latest = store::read_latest_snapshots(db, 1);
      // A backup without any snapshot keeps both net worth fields null, just like one that cannot
      // be opened.
      if (!latest.empty()) {
        entry.net_worth = latest.front().total_value;
        entry.net_worth_date = latest.front().date;
      }
    } catch (const store::StoreError&) {
      // Listed all the same: the check at restore says what is wrong with it.
    }
    out.push_back(std::move(entry));
  }
  return out;
}

nlohmann::ordered_json to_json(const BackupEntry& entry) {
  const sys_days day = floor<days>(entry.file.id.taken);
  const year_month_day ymd{day};
  const hh_mm_ss time{entry.file.id.taken - day};
  char taken[32];
  std::snprintf(taken, sizeof taken, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  nlohmann::ordered_json j;
  // This is the text `restore` takes back as its `name`; "taken" is the same moment with colons,
  // for display.
  j["name"] = file_name(entry.file.id);
  j["taken"] = taken;
  j["reason"] = reason_name(entry.file.id.reason);
  j["size"] = entry.file.size;
  j["net_worth"] = entry.net_worth ? nlohmann::ordered_json(*entry.net_worth) : nullptr;
  j["net_worth_date"] =
      entry.net_worth_date ? nlohmann::ordered_json(*entry.net_worth_date) : nullptr;
  return j;
}

void back_up_before(const store::StorePaths& paths, BackupReason reason, std::string_view change,
                    std::chrono::sys_seconds now) {
  // Opening the store is inside the try too, so any failure up to the finished copy becomes the
  // one refusal. The change may start only after this function has returned.
  try {
    store::Db db = store::get_db(paths.db_path);
    take_backup(db, paths.data_dir, reason, now);
  } catch (const std::exception&) {
    throw common::Refusal(common::RefusalKind::invalid,
                          "Korvel could not back up your data before " + std::string(change) +
                              ", so nothing was changed. Check that the disk has free space, "
                              "then try again.");
  }
}

void restore(const store::StorePaths& paths, std::string_view name, std::chrono::sys_seconds now) {
  auto id = read_file_name(name);
  const std::filesystem::path file = backups_dir(paths.data_dir) / std::string(name);
  // `!id` is tested first, so a text that is no backup name is refused before the disk is asked
  // about it.
  if (!id || std::filesystem::is_symlink(file) || !std::filesystem::is_regular_file(file)) {
    throw common::Refusal(common::RefusalKind::not_found, "There is no backup of that name.");
  }
  // Comes before any write: a damaged choice leaves both the store and the kept backups as they
  // were.
  if (!store::passes_integrity_check(file)) {
    throw common::Refusal(common::RefusalKind::unreadable_file,
                          "That backup is damaged and cannot be restored. Choose another one.",
                          "name");
  }
  store::Db db = store::get_db(paths.db_path);
  // Only a store error is let past. Another failure, such as a backups folder that cannot be
  // created, leaves the function before the store is overwritten.
  try {
    // Pruned only once the chosen backup is in place: it may be the oldest one kept.
    take_backup(db, paths.data_dir, BackupReason::before_restore, now, false);
  } catch (const store::StoreError&) {
    // A store too damaged to copy is what a restore mends: the chosen backup has passed its
    // check, so the restore goes ahead.
  }
  store::restore_backup(db, file);
  // Must follow the copy, because it is the restored contents that it has to work on.
  store::init_db(db);
  prune_backups(paths.data_dir);
}

namespace {

// Whether `now`'s UTC day has no daily backup yet.
bool daily_backup_due(const std::filesystem::path& data_dir, sys_seconds now) {
  const sys_days today = floor<days>(now);
  for (const BackupFile& f : list_backups(data_dir)) {
    // A backup taken today before an import or a reset does not stand in for the daily one.
    if (f.id.reason == BackupReason::daily && floor<days>(f.id.taken) == today) return false;
  }
  return true;
}

}  // namespace

// For a caller that already has a connection open. Errors pass through to it, unlike in
// `keep_daily_backup`.
std::optional<BackupId> take_daily_backup_if_due(store::Db& db,
                                                 const std::filesystem::path& data_dir,
                                                 std::chrono::sys_seconds now) {
  if (!daily_backup_due(data_dir, now)) return std::nullopt;
  return take_backup(db, data_dir, BackupReason::daily, now);
}

// Gives a message only on failure; null means that a backup was made or that none was due.
std::optional<std::string> keep_daily_backup(const store::StorePaths& paths, sys_seconds now,
                                             const std::function<void(const std::string&)>& log) {
  try {
    // Every load asks; only the first of the day opens a connection and copies.
    if (!daily_backup_due(paths.data_dir, now)) return std::nullopt;
    store::Db db = store::get_db(paths.db_path);
    take_backup(db, paths.data_dir, BackupReason::daily, now);
    return std::nullopt;
  } catch (const std::exception& e) {
    // The failure ends here, so the load that asked can go on. It is not recorded anywhere but the
    // log: the next call looks at the folder again and retries if the day still has no daily
    // backup.
    log(std::string("WARN backup: the day's backup: ") + e.what());
    return DAILY_BACKUP_FAILED;
  }
}

}  // namespace portfolio
