/*
 * Follows database backups from naming and pruning through taking and listing to restoring. The
 * file name carries the time and the reason, and reading it back decides whether a file counts as
 * a backup at all. The tests pass the time in themselves, so the outcome does not depend on the
 * day they run. Two rules protect the user's data: a restore first backs up the store it is about
 * to replace, and a change is refused when its backup cannot be made.
 */
#include "finance_lib/portfolio/backups.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "finance_lib/common/refusal.h"
#include "finance_lib/store/backup.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using portfolio::BackupId;
using portfolio::BackupReason;
using store_test::TempStore;

TEST(BackupNames, SayWhenAndWhyAndReadBack) {
  const BackupId id{sys_days{2026y / December / 18d} + hours{14} + minutes{2} + seconds{5},
                    BackupReason::before_import};
  EXPECT_EQ(portfolio::file_name(id), "2026-12-18T140205Z before_import.db");
  EXPECT_EQ(portfolio::read_file_name(portfolio::file_name(id)), id);
  // Each name breaks one thing: another file's name, a journal suffix, an unknown reason, 30
  // February, hour 25, a space in place of the T, and no name at all.
  for (const char* other : {"finance.db", "2026-12-18T140205Z before_import.db-journal",
                            "2026-12-18T140205Z lunch.db", "2026-02-30T140205Z daily.db",
                            "2026-12-18T250205Z daily.db", "2026-12-18 140205Z daily.db", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(portfolio::read_file_name(other), std::nullopt);
  }
}

// A year of use, pruned after every backup as the program does: a daily backup every morning
// and one before an import every fifth day.
TEST(BackupPruning, AYearKeepsThePromisedSet) {
  std::vector<BackupId> kept;
  std::vector<sys_days> imports;
  for (sys_days d{2026y / January / 1d}; d <= sys_days{2026y / December / 31d}; d += days{1}) {
    kept.push_back({d + hours{9}, BackupReason::daily});
    // Days are counted from 1970-01-01, so the five-day rhythm runs on evenly across the ends of
    // months.
    if ((d.time_since_epoch().count() % 5) == 0) {
      kept.push_back({d + hours{18}, BackupReason::before_import});
      imports.push_back(d);
    }
    // to_prune only names what should go, and the removal happens here. Each pass sees just the
    // survivors of earlier ones, so a backup dropped too soon is gone when a weekly or monthly
    // rule would need it.
    auto gone = portfolio::to_prune(kept);
    std::erase_if(kept, [&](const BackupId& b) {
      return std::find(gone.begin(), gone.end(), b) != gone.end();
    });
  }
  std::set<sys_days> daily, before_change;
  // Only the days are compared, so the times of 9:00 and 18:00 are cut off.
  for (const auto& b : kept) {
    (b.reason == BackupReason::daily ? daily : before_change).insert(floor<days>(b.taken));
  }
  std::set<sys_days> want_daily;
  for (unsigned d = 25; d <= 31; ++d) want_daily.insert(2026y / December / day{d});  // 7 days
  // The Sunday before the year's end, 27 December, is already among the seven days, so only two
  // more weeks have to be added.
  want_daily.insert(2026y / December / 20d);  // the Sundays ending the weeks before
  want_daily.insert(2026y / December / 13d);
  // December is left out because its last day is also within the seven, which makes 7 + 2 + 11 =
  // 20 daily backups in all.
  for (unsigned m = 1; m <= 11; ++m) {  // the last day of each month
    want_daily.insert(sys_days{2026y / month{m} / last});
  }
  EXPECT_EQ(daily, want_daily);
  // Backups before a change are kept by number and not by age. The imports were added in date
  // order, so the tail of the list holds the newest ones.
  EXPECT_EQ(before_change,
            std::set<sys_days>(imports.end() - portfolio::KEEP_BEFORE_CHANGE, imports.end()));
}

TEST(Backups, TakenIntoAnOwnerOnlyFolderListedNewestFirstAndOneADay) {
  TempStore s;
  s.exec("INSERT INTO accounts (name, category) VALUES ('Current account', 'bank')");
  const sys_seconds morning = sys_days{2026y / December / 18d} + hours{9};

  auto first = portfolio::take_daily_backup_if_due(s.conn, s.dir, morning);
  ASSERT_TRUE(first);
  // Five hours later is still the same day, so no second daily backup is due.
  EXPECT_EQ(portfolio::take_daily_backup_if_due(s.conn, s.dir, morning + hours{5}), std::nullopt);
  // Two imports in one second each get their own file.
  auto a = portfolio::take_backup(s.conn, s.dir, BackupReason::before_import, morning + hours{6});
  // The name holds whole seconds only, so the second backup moves on to the next free one:
  // 15:00:00 is taken and it becomes 15:00:01.
  auto b = portfolio::take_backup(s.conn, s.dir, BackupReason::before_import, morning + hours{6});
  EXPECT_EQ(b.taken, a.taken + seconds{1});
  auto next_day = portfolio::take_daily_backup_if_due(s.conn, s.dir, morning + days{1});
  ASSERT_TRUE(next_day);

  const auto listed = portfolio::list_backups(s.dir);
  // Two daily backups and two before an import; the refused daily one at 14:00 left no file.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].id, *next_day);
  EXPECT_EQ(listed[1].id, b);
  EXPECT_EQ(listed[3].id, *first);
  EXPECT_GT(listed[0].size, 0u);
  EXPECT_TRUE(store::passes_integrity_check(portfolio::backups_dir(s.dir) /
                                            portfolio::file_name(listed[0].id)));
  // Other files in the folder are neither listed nor pruned; what a killed copy left is
  // removed at start, and nothing else.
  std::ofstream(portfolio::backups_dir(s.dir) / "notes.txt") << "mine";
  // unfinished_name gives the name a copy bears while it is being written, so these two files
  // stand for a copy that was cut off, with its journal.
  const auto unfinished = store::unfinished_name(portfolio::backups_dir(s.dir) /
                                                 "2026-12-20T090000Z daily.db");
  std::ofstream(unfinished) << "half a copy";
  std::ofstream(unfinished.string() + "-journal") << "its journal";
  // The half copy is not listed even before the clean-up, so it cannot be offered for restoring.
  EXPECT_EQ(portfolio::list_backups(s.dir).size(), 4u);
  portfolio::remove_unfinished_backups(s.dir);
  EXPECT_FALSE(std::filesystem::exists(unfinished));
  EXPECT_FALSE(std::filesystem::exists(unfinished.string() + "-journal"));
  EXPECT_TRUE(std::filesystem::exists(portfolio::backups_dir(s.dir) / "notes.txt"));
  EXPECT_EQ(portfolio::list_backups(s.dir).size(), 4u);
#ifndef _WIN32
  // The mask drops bits such as setuid and sticky, leaving the read, write and execute rights to
  // compare.
  EXPECT_EQ(std::filesystem::status(portfolio::backups_dir(s.dir)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
}

TEST(Backups, ListedWithTheirNetWorthAndRestoredAfterABackupOfTheStoreAsItIs) {
  TempStore s;
  const store::StorePaths paths{s.dir, s.db};
  s.exec("INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
         "VALUES ('2026-12-17', 100000, 0, '{}')");
  const sys_seconds morning = sys_days{2026y / December / 18d} + hours{9};
  portfolio::back_up_before(paths, BackupReason::before_import, "the import", morning);
  // The live store now differs from the backup, 5 against 100000, so the checks below can tell
  // which of the two a figure was read from.
  s.exec("DELETE FROM snapshots");
  s.exec("INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
         "VALUES ('2026-12-18', 5, 0, '{}')");

  auto listed = portfolio::backup_list(paths);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].net_worth, 100000.0);
  EXPECT_EQ(listed[0].net_worth_date, "2026-12-17");
  const std::string name = portfolio::file_name(listed[0].file.id);
  EXPECT_EQ(portfolio::to_json(listed[0])["taken"], "2026-12-18T09:00:00Z");
  EXPECT_EQ(portfolio::to_json(listed[0])["reason"], "before_import");

  // The restore runs an hour after the import backup, so the backup it takes of the current store
  // is the newest and comes first in the list.
  portfolio::restore(paths, name, morning + hours{1});
  EXPECT_EQ(s.text_of("SELECT total_value FROM snapshots"), "100000.0");
  listed = portfolio::backup_list(paths);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].file.id.reason, BackupReason::before_restore);
  EXPECT_EQ(listed[0].net_worth, 5.0);  // what the restore replaced can be had back

  struct Row {
    const char* name;
    std::string backup;
    common::RefusalKind kind;
  };
  const fs::path damaged_name = "2026-12-01T090000Z daily.db";
  {
    // The name is a valid one but the content is no SQLite database, so the refusal is
    // unreadable_file and not not_found.
    std::ofstream out(portfolio::backups_dir(s.dir) / damaged_name, std::ios::binary);
    out << std::string(8192, 'x');
  }
  const Row refused[] = {
      {"a name not listed", "2026-11-01T090000Z daily.db", common::RefusalKind::not_found},
      {"not a backup's name", "../finance.db", common::RefusalKind::not_found},
      {"a damaged backup", damaged_name.string(), common::RefusalKind::unreadable_file},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    try {
      portfolio::restore(paths, row.backup, morning + hours{2});
      ADD_FAILURE() << "restored";
    } catch (const common::Refusal& r) {
      EXPECT_EQ(r.kind, row.kind);
    }
    // Checked after each refusal: the store must still hold what the successful restore put there.
    EXPECT_EQ(s.text_of("SELECT total_value FROM snapshots"), "100000.0");
  }
}

TEST(Backups, AChangeDoesNotGoAheadWithoutItsBackup) {
  TempStore s;
  const store::StorePaths paths{s.dir, s.db};
  // A plain file takes the folder's place, so the folder cannot be made and the backup fails.
  std::ofstream(portfolio::backups_dir(s.dir)) << "a file where the folder should be";
  try {
    portfolio::back_up_before(paths, BackupReason::before_reset, "the reset",
                              sys_days{2026y / December / 18d});
    ADD_FAILURE() << "no refusal";
  } catch (const common::Refusal& r) {
    EXPECT_EQ(r.kind, common::RefusalKind::invalid);
    // The message is built with the text passed in, "the reset", so the user can see which change
    // was held back.
    EXPECT_NE(std::string(r.what()).find("before the reset"), std::string::npos);
  }
}

}  // namespace
