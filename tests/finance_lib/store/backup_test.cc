/*
 * A store is copied to a single file, the copy is checked, and it is read back into the live
 * store, with the failures of each step tried as well. The tests fill accounts through raw SQL,
 * call the backup functions on the fixture's own connection, and judge the result through other
 * connections or the file's bytes. Damaged copies are made by overwriting bytes of a good one, so
 * a test must write a good backup first.
 */
#include "finance_lib/store/backup.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

namespace fs = std::filesystem;
using store_test::TempStore;

// The recursive query counts from 1 to n and makes one account per number. It yields its first row
// before testing the limit, so n must be at least 1: 0 would still add one account.
void add_accounts(TempStore& s, int n) {
  s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(n) +
         ") INSERT INTO accounts (name, category) SELECT 'Account ' || i, 'bank' FROM n");
}

// Binary mode keeps the bytes unchanged on Windows too, where text mode would alter line ends and
// spoil a copied database.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Backup, HoldsTheRowsInOneOwnerOnlyFileThatStandsAlone) {
  TempStore s;
  add_accounts(s, 50);
  // A write another connection has not committed is not in the copy.
  store::Db writer = store::get_db(s.db);
  writer.begin();
  writer.exec("INSERT INTO accounts (name, category) VALUES ('Uncommitted', 'bank')");

  const fs::path copy = s.dir / "copy.db";
  // The copy runs while the writer's transaction is still open, and the commit comes after it. The
  // store then has 51 accounts, so a count of 50 in the copy shows that the pending row stayed
  // out.
  store::write_backup(s.conn, copy, 1);
  writer.commit();

  store::Db read = store::get_db(copy);
  store::Stmt count(read, "SELECT COUNT(*) FROM accounts");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int(0), 50);
  store::Stmt mode(read, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "delete");
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  EXPECT_FALSE(fs::exists(store::unfinished_name(copy)));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(Backup, NeverOverwritesAndLeavesNothingWhenItFails) {
  TempStore s;
  add_accounts(s, 3);
  const fs::path existing = s.dir / "existing.db";
  std::ofstream(existing) << "mine";
  // The throw alone would not show that the file survived, so its text is compared afterwards.
  EXPECT_THROW(store::write_backup(s.conn, existing), store::StoreError);
  EXPECT_EQ(file_text(existing), "mine");

  // A copy cut short by a kill left its unfinished file: the next copy of that name replaces it.
  const fs::path copy = s.dir / "copy.db";
  std::ofstream(store::unfinished_name(copy)) << "half a copy";
  store::write_backup(s.conn, copy);
  EXPECT_TRUE(store::passes_integrity_check(copy));
  EXPECT_FALSE(fs::exists(store::unfinished_name(copy)));

  const fs::path nowhere = s.dir / "missing-folder" / "copy.db";
  EXPECT_THROW(store::write_backup(s.conn, nowhere), store::StoreError);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(s.count("accounts"), 3);  // the store untouched
}

TEST(Backup, TheIntegrityCheckRefusesWhatIsNotASoundDatabase) {
  TempStore s;
  add_accounts(s, 400);
  const fs::path sound = s.dir / "sound.db";
  store::write_backup(s.conn, sound);

  const fs::path damaged = s.dir / "damaged.db";
  {
    std::string bytes = file_text(sound);
    // The loop below overwrites bytes 8192 to 12287. This check makes sure they lie inside the
    // file, which is why the test adds as many as 400 accounts.
    ASSERT_GT(bytes.size(), 4 * 4096u);
    // Past the header page: the pages of the tables.
    for (std::size_t i = 2 * 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0x5A);
    std::ofstream(damaged, std::ios::binary) << bytes;
  }
  const fs::path text = s.dir / "text.db";
  std::ofstream(text) << "Date,Amount\n2024-01-01,1\n";

  struct Row {
    const char* name;
    fs::path path;
    bool ok;
  };
  const Row cases[] = {
      {"a backup as written", sound, true},
      {"a page overwritten", damaged, false},
      {"a text file", text, false},
      {"no file", s.dir / "none.db", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(store::passes_integrity_check(row.path), row.ok);
  }
  EXPECT_FALSE(fs::exists(s.dir / "none.db"));  // the check creates nothing
}

TEST(Restore, ReplacesEveryRowInOneStepAndRefusesADamagedBackup) {
  TempStore s;
  add_accounts(s, 5);
  const fs::path copy = s.dir / "copy.db";
  store::write_backup(s.conn, copy);
  // Ids 3, 4 and 5 go and one new account comes, leaving three rows. The restore must therefore
  // both bring rows back and remove one to reach five.
  s.exec("DELETE FROM accounts WHERE id > 2");
  s.exec("INSERT INTO accounts (name, category) VALUES ('After the backup', 'bank')");

  store::Db other = store::get_db(s.db);  // another connection, open throughout
  store::restore_backup(s.conn, copy);
  EXPECT_EQ(s.count("accounts"), 5);
  EXPECT_EQ(s.text_of("SELECT name FROM accounts WHERE name = 'After the backup'"), "NO ROW");
  store::Stmt seen(other, "SELECT COUNT(*) FROM accounts");
  ASSERT_TRUE(seen.step());
  EXPECT_EQ(seen.column_int(0), 5);
  EXPECT_EQ(s.text_of("PRAGMA journal_mode"), "wal");  // the store keeps its mode

  std::string bytes = file_text(copy);
  // The first 4096 bytes stay intact, so the file still starts like a real database and the damage
  // lies further in.
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A);
  const fs::path damaged = s.dir / "damaged.db";
  std::ofstream(damaged, std::ios::binary) << bytes;
  s.exec("INSERT INTO accounts (name, category) VALUES ('Kept', 'bank')");
  try {
    store::restore_backup(s.conn, damaged);
    ADD_FAILURE() << "a damaged backup was restored";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.kind, store::StoreErrorKind::corrupt);
  }
  // Five restored accounts plus "Kept" make six: the refused restore changed nothing.
  EXPECT_EQ(s.count("accounts"), 6);
}

}  // namespace
