/*
 * Pins down which accounts, contributions, credit scores and snapshots count as demo data, and
 * what removing them leaves behind. Seeding returns the ids it created, recording writes them to
 * sample_data.json beside the database, and later queries read that record and drop ids whose rows
 * are gone. Names decide while there is no usable record. The tests compare exact JSON text, so
 * they also fix the order of members, and the ids they expect rely on each TempStore being a new
 * database.
 */
#include "finance_lib/store/sample_data.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "finance_lib/store/onboarding.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The sample rows of `s` as one line of JSON.
std::string samples(const TempStore& s) {
  return store::to_json(store::sample_data(s.dir, s.db)).dump();
}

void seed_and_record(const TempStore& s) {
  // The seeding call is an argument, so its rows exist before the record of them is written. The
  // fixed date keeps `snapshots_from` the same on every run.
  store::record_sample_data(s.dir, s.db, store::seed_demo_data(s.db, ymd(2025, 1, 31)));
}

// The word must open the name, with this capitalisation, and end there: the letter, digit or
// underscore that follows it in the rows below makes a different word. The UTF-8 bytes of é do
// not, so that name still matches.
TEST(SampleData, NamesBeginningWithTheWordDemo) {
  struct Row {
    const char* name;
    bool sample;
  } rows[] = {
      {"Demo Stocks ISA", true},
      {"Demo", true},
      {"Demo-1", true},
      {"Demo.", true},
      {"Demo\xc3\xa9", true},
      {"Demolition fund", false},
      {"Demo_1", false},
      {"Demo2", false},
      {"demo account", false},
      {" Demo", false},
      {"My Demo", false},
      {"Dem", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(store::detail::has_sample_name(row.name), row.sample);
  }
}

TEST(SampleData, TheSeededRowsStaySampleWhateverTheirName) {
  TempStore s;
  seed_and_record(s);
  EXPECT_EQ(read_file(s.dir / "sample_data.json"),
            R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1],"credit_score_ids":[1],)"
            R"("snapshots_from":"2024-01-28"})");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1]})");

  // A renamed sample is still one; the user's own rows are not, whatever they are called.
  s.exec("UPDATE accounts SET name = 'My pension' WHERE id = 2");
  // This account gets id 6 and a matching name, yet stays out because a readable record outranks
  // names.
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Savings', 'bank')");
  s.exec("INSERT INTO contributions (name, type, amount) VALUES ('Demo bonus', 'bonus', 1)");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1]})");

  // Rows that are gone are left out.
  s.exec("DELETE FROM accounts WHERE id = 3");
  s.exec("DELETE FROM contributions WHERE id = 1");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,4,5],"contribution_ids":[]})");
  s.exec("DELETE FROM accounts");
  EXPECT_EQ(samples(s), R"({"account_ids":[],"contribution_ids":[]})");
}

// A record is taken whole or not at all: with a list missing, or one id stored as text, names
// decide for accounts and contributions alike, giving accounts 1 and 4 and contribution 1. The
// good record lists 3, 2 and 99 and yields 2 and 3, sorted and without the id that has no row.
TEST(SampleData, WithoutAReadableRecordTheNamesDecide) {
  struct Row {
    const char* name;
    std::optional<const char*> record;  // nothing: no file
    const char* expected;
  } rows[] = {
      {"no record", std::nullopt, R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"empty file", "", R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"not JSON", "{\"account_ids\": [1", R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"not an object", "[1, 2]", R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"a list missing", R"({"account_ids": [2]})",
       R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"an id as text", R"({"account_ids": ["2"], "contribution_ids": []})",
       R"({"account_ids":[1,4],"contribution_ids":[1]})"},
      {"a good record", R"({"account_ids": [3, 2, 99], "contribution_ids": [2]})",
       R"({"account_ids":[2,3],"contribution_ids":[2]})"},
      {"an empty record", R"({"account_ids": [], "contribution_ids": []})",
       R"({"account_ids":[],"contribution_ids":[]})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempStore s;
    s.exec(
        "INSERT INTO accounts (name, category) VALUES ('Demo Home', 'house'), "
        "('Demolition fund', 'other'), ('Savings', 'bank'), ('Demo', 'bank')");
    s.exec(
        "INSERT INTO contributions (name, type, amount) VALUES "
        "('Demo pension contribution', 'salary_pct', 0.08), ('Pension', 'monthly', 100)");
    // The temporary stream closes at the end of this statement, which flushes the text before
    // `samples` reads the file.
    if (row.record) std::ofstream(s.dir / "sample_data.json") << *row.record;
    EXPECT_EQ(samples(s), row.expected);
  }
}

TEST(SampleData, SeedingAgainKeepsTheEarlierSamples) {
  TempStore s;
  // A store seeded before the ids were recorded: its sample is known by name only.
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Stocks ISA', 'investment')");
  seed_and_record(s);
  // The five new accounts took ids 2 to 6; recording also took in account 1, which until then
  // counted through its name.
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5,6],"contribution_ids":[1]})");
  // onboarded.json removed by hand: the second seeding's rows join the first's.
  s.exec("UPDATE accounts SET name = 'Renamed' WHERE id = 2");
  seed_and_record(s);
  // Account 2 no longer has a demo name, so its presence shows that the second recording was
  // merged with the first.
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5,6,7,8,9,10,11],"contribution_ids":[1,2]})");
}

TEST(SampleData, RemovingTheSamplesLeavesTheUsersOwnRows) {
  TempStore s;
  // Two snapshots of the user's own from before the first run (an import, say).
  s.exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
      "('2023-06-01', 10, 0, '{}'), ('2023-12-31', 20, 0, '{}')");
  seed_and_record(s);
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Savings', 'bank')");
  s.exec("INSERT INTO valuations (account_id, date, value) VALUES (6, '2025-01-30', 900)");
  s.exec("INSERT INTO contributions (name, type, amount) VALUES ('ISA', 'monthly', 200)");
  s.exec("INSERT INTO credit_scores (date, score) VALUES ('2025-01-30', 700)");
  // A day's snapshot taken while the samples were still there.
  s.exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
      "('2025-02-03', 400000, 0, '{}')");

  // Snapshots go by date, not by id: those from `snapshots_from`, 2024-01-28, onwards are deleted.
  // That is the 13 seeded rows plus the one of 2025-02-03, hence 14, while the two from 2023 are
  // older and stay.
  store::SampleRemoval removed = store::remove_sample_data(s.dir, s.db);
  EXPECT_EQ(store::to_json(removed).dump(),
            R"({"accounts":5,"contributions":1,"credit_scores":1,"snapshots":14})");
  EXPECT_EQ(s.text_of("SELECT group_concat(name) FROM accounts"), "Demo Savings");
  EXPECT_EQ(s.count("valuations"), 1);
  EXPECT_EQ(s.count("holdings"), 0);
  EXPECT_EQ(s.text_of("SELECT group_concat(name) FROM contributions"), "ISA");
  EXPECT_EQ(s.int_of("SELECT score FROM credit_scores"), 700);
  EXPECT_EQ(s.text_of("SELECT group_concat(date) FROM snapshots"), "2023-06-01,2023-12-31");

  // Nothing is marked any more, not even a new account that takes a freed id.
  EXPECT_EQ(read_file(s.dir / "sample_data.json"),
            R"({"account_ids":[],"contribution_ids":[],"credit_score_ids":[]})");
  s.exec("DELETE FROM accounts");
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Home', 'house')");
  // Lists that are present but empty still form a valid record, so the name Demo Home is not
  // consulted.
  EXPECT_EQ(samples(s), R"({"account_ids":[],"contribution_ids":[]})");
  EXPECT_EQ(store::to_json(store::remove_sample_data(s.dir, s.db)).dump(),
            R"({"accounts":0,"contributions":0,"credit_scores":0,"snapshots":0})");
}

TEST(SampleData, AnOlderRecordRemovesAccountsAndRulesOnly) {
  TempStore s;
  seed_and_record(s);
  // Opening the stream truncates the file, so this text replaces the full record. Without
  // `credit_score_ids` and `snapshots_from` nothing marks those rows as samples and they are kept,
  // as are accounts 3 to 5, which are not listed.
  std::ofstream(s.dir / "sample_data.json") << R"({"account_ids":[1,2],"contribution_ids":[1]})";
  EXPECT_EQ(store::to_json(store::remove_sample_data(s.dir, s.db)).dump(),
            R"({"accounts":2,"contributions":1,"credit_scores":0,"snapshots":0})");
  EXPECT_EQ(s.count("accounts"), 3);
  EXPECT_EQ(s.count("credit_scores"), 1);
  EXPECT_EQ(s.count("snapshots"), 13);
}

TEST(SampleData, AnUnwritableRecordThrows) {
  TempStore s;
  store::SampleIds seeded = store::seed_demo_data(s.db, ymd(2025, 1, 31));
  // The directory does not exist, so the file cannot be created; the caller has to hear of it, or
  // the seeded ids would be lost unnoticed.
  EXPECT_THROW(store::record_sample_data(s.dir / "missing", s.db, seeded), std::runtime_error);
}

}  // namespace
