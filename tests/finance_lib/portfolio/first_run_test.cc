/*
 * Checks what a first start leaves in a store: dated demo rows, marker files, the record of which
 * rows are samples, their removal, and the backups made on opening. Tests build a temporary store,
 * pass a fixed day instead of the clock, then compare SQL results or exact file text. Seeding
 * returns the new ids, and recording them in the store's directory lets later listing and removal
 * tell samples from the user's rows. The dashboard test depends on order: seed, build the
 * dashboard, then read the history, because building it stores the day's snapshot.
 */
#include "finance_lib/portfolio/first_run.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "finance_lib/common/dates.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/backups.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/portfolio/history.h"
#include "finance_lib/store/snapshots.h"
#include "tests/finance_lib/store/temp_store.h"
#include "tests/support/market_stub.h"

namespace {

using store_test::TempStore;
using store_test::ymd;

// Binary mode keeps the bytes as written, so an exact comparison also notices a stray trailing
// newline. A file that cannot be opened yields an empty string instead of an error, which then
// fails any comparison with non-empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Day 28 exists in every month, so stepping back by months cannot land on an invalid date. The
// clamp applies even for zero months: 2025-01-31 gives 2025-01-28. Days up to 28 are kept, as in
// 2025-03-15 less 18 months, 2023-09-15.
TEST(Onboarding, MonthsAgoClampsTheDayTo28) {
  struct Row {
    std::chrono::sys_days today;
    int n;
    const char* date;
  } rows[] = {
      {ymd(2025, 1, 31), 0, "2025-01-28"},  {ymd(2025, 1, 31), 1, "2024-12-28"},
      {ymd(2025, 1, 31), 12, "2024-01-28"}, {ymd(2025, 1, 31), 18, "2023-07-28"},
      {ymd(2025, 3, 15), 18, "2023-09-15"}, {ymd(2025, 3, 15), 0, "2025-03-15"},
      {ymd(2024, 2, 29), 12, "2023-02-28"}, {ymd(2025, 12, 28), 11, "2025-01-28"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(portfolio::detail::months_ago(row.today, row.n), row.date);
  }
}

// The 41 valuations are 13 monthly ones for each of the pension, the bank account and the card,
// plus 2 for the house. The stocks account has none, since its worth comes from its holdings.
// Thirteen points cover twelve months with both ends included. Settings stay empty, so seeding
// leaves no preference behind.
TEST(Onboarding, DemoDataRowCounts) {
  TempStore s;
  portfolio::seed_demo_data(s.db, ymd(2025, 1, 31));
  struct Row {
    const char* table;
    std::int64_t rows;
  } rows[] = {{"accounts", 5},      {"holdings", 2},      {"valuations", 41}, {"snapshots", 13},
              {"credit_scores", 1}, {"contributions", 1}, {"cashflows", 13},  {"settings", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.table);
    EXPECT_EQ(s.count(row.table), row.rows);
  }
}

// Monthly balances run in a straight line between two end values and are rounded to whole units.
// The pension gains 7000 over 12 steps, about 583.33 each, so 24000 is followed by 24583 and then
// 25167. The card falls by 550: its exact halves 1862.5 and 1587.5 appear as 1862 and 1588, both
// the even neighbour.
TEST(Onboarding, DemoRowsHoldTheSampleValues) {
  TempStore s;
  portfolio::seed_demo_data(s.db, ymd(2025, 1, 31));
  struct Row {
    // Each query folds its result into one text value, so a single string comparison covers
    // content, order and number formatting. The ifnull calls matter because joining NULL with ||
    // makes the whole text NULL, and group_concat would then skip that row silently.
    const char* query;
    const char* expected;
  } rows[] = {
      {"SELECT group_concat(id || ':' || name || ':' || category || ':' || "
       "ifnull(benchmark_ticker, '-') || ':' || ifnull(interest_rate, '-') || ':' || "
       "ifnull(monthly_payment, '-') || ':' || liquid, '|') FROM accounts",
       "1:Demo Stocks ISA:investment:-:-:-:1|2:Demo Workplace Pension:pension:^GSPC:-:-:1|"
       "3:Demo Home:house:-:-:-:0|4:Demo Everyday Account:bank:-:-:-:1|"
       "5:Demo Credit Card:debt:-:0.219:120.0:1"},
      {"SELECT group_concat(account_id || ':' || symbol || ':' || avg_price || ':' || units || "
       "':' || buy_date || ':' || ifnull(name, '-') || ifnull(current_value, '-') || "
       "ifnull(manual_growth_rate, '-'), '|') FROM holdings",
       "1:AAPL:150.0:12.0:2023-07-28:---|1:MSFT:300.0:6.0:2024-01-28:---"},
      {"SELECT group_concat(date || '=' || value, '|') FROM valuations WHERE account_id = 2",
       "2024-01-28=24000.0|2024-02-28=24583.0|2024-03-28=25167.0|2024-04-28=25750.0|"
       "2024-05-28=26333.0|2024-06-28=26917.0|2024-07-28=27500.0|2024-08-28=28083.0|"
       "2024-09-28=28667.0|2024-10-28=29250.0|2024-11-28=29833.0|2024-12-28=30417.0|"
       "2025-01-28=31000.0"},
      {"SELECT group_concat(date || '=' || value, '|') FROM valuations WHERE account_id = 3",
       "2024-01-28=350000.0|2025-01-28=350000.0"},
      {"SELECT group_concat(value, ' ') FROM valuations WHERE account_id = 4",
       "6000.0 6183.0 6367.0 6550.0 6733.0 6917.0 7100.0 7283.0 7467.0 7650.0 7833.0 8017.0 "
       "8200.0"},
      {"SELECT min(date) || ' ' || max(date) || ' ' || count(*) || ' ' || sum(amount) "
       "FROM cashflows WHERE account_id = 4",
       "2024-01-28 2025-01-28 13 -8100.0"},
      {"SELECT group_concat(value, ' ') FROM valuations WHERE account_id = 5",
       "2000.0 1954.0 1908.0 1862.0 1817.0 1771.0 1725.0 1679.0 1633.0 1588.0 1542.0 1496.0 "
       "1450.0"},
      // Each snapshot values the rows on its day: net worth net of the card, the card's
      // balance under "debt", the holdings at cost (there are no prices at the first start).
      {"SELECT date || ' ' || total_value || ' ' || total_debt || ' ' || breakdown "
       "FROM snapshots ORDER BY date LIMIT 1",
       R"(2024-01-28 381600.0 2000.0 {"bank": 6000.0, "debt": 2000.0, "house": 350000.0, )"
       R"("investment": 3600.0, "pension": 24000.0})"},
      {"SELECT date || ' ' || total_value || ' ' || total_debt || ' ' || breakdown "
       "FROM snapshots ORDER BY date DESC LIMIT 1",
       R"(2025-01-28 391350.0 1450.0 {"bank": 8200.0, "debt": 1450.0, "house": 350000.0, )"
       R"("investment": 3600.0, "pension": 31000.0})"},
      {"SELECT group_concat(total_debt, ' ') FROM snapshots",
       "2000.0 1954.0 1908.0 1862.0 1817.0 1771.0 1725.0 1679.0 1633.0 1588.0 1542.0 1496.0 "
       "1450.0"},
      {"SELECT date || ' ' || score || ' ' || bureau || ' ' || ifnull(notes, 'null') "
       "FROM credit_scores",
       "2024-12-28 782.0 Experian null"},
      {"SELECT name || ' ' || type || ' ' || amount || ' ' || ifnull(notes, 'null') "
       "FROM contributions",
       "Demo pension contribution salary_pct 0.08 null"},
  };
  // The snapshot totals can be checked by hand. Holdings at cost are 12 * 150 + 6 * 300 = 3600, so
  // the first day is 6000 + 350000 + 3600 + 24000 - 2000 = 381600. The breakdown keeps the debt
  // positive, while the total subtracts it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(s.text_of(row.query), row.expected);
  }
  // The demo history is readable like any other.
  auto since = portfolio::since_last_update(s.conn);
  // The comparison is made against the snapshot before the newest one: the newest is 2025-01-28,
  // so the date reported is a month earlier. The assertion must stop the test on an empty
  // optional, because the next line dereferences it.
  ASSERT_TRUE(since);
  EXPECT_EQ(since->since_date, "2024-12-28");
}

// The first dashboard after the seeding continues the demo's history: its last point is the
// net worth shown, the change since the last update moves the debt the way the debt moved, and
// the debt falls month by month; with the market's prices and without them.
TEST(Onboarding, TheFirstDashboardContinuesTheDemoHistory) {
  struct Row {
    const char* name;
    bool prices;
    std::chrono::sys_days today;
    // Seeding leaves 13 snapshots. Building on the 15th overwrites the last of them, so 13 remain,
    // while building on the 31st adds a day after the seeded 28th and makes 14.
    std::size_t points;
    const char* since;
    std::optional<double> change;  // of net worth, where the prices do not decide it
  } rows[] = {
      // On the 15th today's snapshot replaces the seeded one of the day; a month back, the
      // pension, the bank and the card have each moved on by a month.
      {"offline on the 15th", false, ymd(2025, 1, 15), 13, "2024-12-15", 583.0 + 183.0 + 46.0},
      {"with prices on the 15th", true, ymd(2025, 1, 15), 13, "2024-12-15", std::nullopt},
      // After the 28th the seeded month ends on the 28th, and nothing has moved since.
      {"offline on the 31st", false, ymd(2025, 1, 31), 14, "2025-01-28", 0.0},
      {"with prices on the 31st", true, ymd(2025, 1, 31), 14, "2025-01-28", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempStore s;
    test_support::MarketStub stub;
    // At 250 each, the 12 and 6 demo units come to 4500 against a cost of 3600, so priced holdings
    // raise net worth and the non-falling check on the history can still hold.
    if (row.prices) {
      test_support::StubListing listing;
      listing.currency = "GBP";
      for (const char* symbol : {"AAPL", "MSFT"}) {
        listing.last_price = 250.0;
        listing.closes = {{"2025-01-30", 250.0}};
        stub.set_listing(symbol, listing);
      }
      // The same listing object is reused for the index that the demo pension names as its
      // benchmark, so it keeps the currency set above. Its closes include both the 15th and the
      // 28th, the days of the latest seeded valuations in the two cases.
      listing.last_price = 5100.0;
      listing.closes = {{"2025-01-14", 5000.0},
                        {"2025-01-15", 5000.0},
                        {"2025-01-27", 5000.0},
                        {"2025-01-28", 5000.0},
                        {"2025-01-30", 5100.0}};
      stub.set_listing("^GSPC", listing);
    } else {
      stub.set_offline(true);
    }
    // Both service addresses point at the stub, so the test does not depend on real market
    // servers.
    market::MarketData md{stub.url(), stub.url()};
    const auto today = row.today;
    portfolio::seed_demo_data(s.db, today);
    // This must run before the history is read: it stores today's snapshot, which the checks below
    // expect as the last point.
    const portfolio::Dashboard d = portfolio::build_dashboard(s.db, md, today);

    const auto history = portfolio::get_history(s.db, today);
    // A fatal assertion, because the code below calls back() and indexes size() - 2, which need at
    // least two points.
    ASSERT_EQ(history.size(), row.points);
    EXPECT_EQ(history.back().date, common::format_date(today));
    EXPECT_EQ(history.back().total_value, d.summary.total_value);
    EXPECT_EQ(history.back().total_debt, d.summary.total_debt);
    for (std::size_t i = 1; i < history.size(); ++i) {
      SCOPED_TRACE(history[i].date);
      // After the 28th, today's point repeats the card's latest balance; every month before
      // paid some off.
      if (i + 1 < history.size() || row.points == 13) {
        // With 13 points the last step is a seeded month too, so the fall must be strict there as
        // well: 1496 to 1450 in the final month.
        EXPECT_LT(history[i].total_debt, history[i - 1].total_debt);
      } else {
        EXPECT_EQ(history[i].total_debt, history[i - 1].total_debt);
      }
      EXPECT_GE(history[i].total_value, history[i - 1].total_value);
    }

    ASSERT_TRUE(d.since_last_update);
    const auto& since = *d.since_last_update;
    EXPECT_EQ(since.since_date, row.since);
    // Exact comparison with zero works here because the balances are whole numbers: 1450 - 1450
    // after the 28th, or 1450 - 1496 = -46 on the 15th.
    const double debt_change = history.back().total_debt - history[history.size() - 2].total_debt;
    if (debt_change == 0.0) {
      // A category that did not move is left out of the map instead of being listed with a zero.
      EXPECT_FALSE(since.by_category.contains("debt"));
    } else {
      ASSERT_TRUE(since.by_category.contains("debt"));
      EXPECT_EQ(since.by_category.at("debt"), debt_change);
    }
    // The categories' changes add up to the change of net worth, the debt's counted against it.
    double sum = 0.0;
    for (const auto& [category, change] : since.by_category) {
      // A falling debt has a negative change but raises net worth, so its sign is flipped. Offline
      // on the 15th this gives 583 + 183 - (-46) = 812, the change expected in the table.
      sum += category == "debt" ? -change : change;
    }
    EXPECT_NEAR(sum, since.total_delta, 0.01);
    // The exact amount is checked only in the offline cases. With prices the sum above is still
    // compared with the reported total.
    if (row.change) {
      EXPECT_NEAR(since.total_delta, *row.change, 0.01);
    }
  }
}

// The row inserted first sits on one of the seeded month dates. Seeding must skip that date and
// add the other 12, giving 13 in total, so a user's real snapshot is not overwritten by demo
// figures. The inserted 1 reads back as 1.0 because the column stores a real number.
TEST(Onboarding, ExistingSnapshotDatesKeepTheirRow) {
  TempStore s;
  s.exec("INSERT INTO snapshots (date, total_value, breakdown) VALUES ('2024-10-28', 1, '{}')");
  portfolio::seed_demo_data(s.db, ymd(2025, 1, 31));
  EXPECT_EQ(s.count("snapshots"), 13);
  EXPECT_EQ(s.text_of("SELECT total_value || breakdown FROM snapshots WHERE date = '2024-10-28'"),
            "1.0{}");
  // A second seeding adds every other demo row again, but no snapshot.
  portfolio::seed_demo_data(s.db, ymd(2025, 1, 31));
  EXPECT_EQ(s.count("accounts"), 10);
  EXPECT_EQ(s.count("snapshots"), 13);
}

// Seeding has to be a single transaction. A partial seeding would leave demo accounts in the store
// although the caller received an exception and no ids to record.
TEST(Onboarding, AFailedSeedingLeavesNoDemoRow) {
  TempStore s;
  // The last demo row is refused, so everything before it must go too.
  s.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON contributions "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(portfolio::seed_demo_data(s.db, ymd(2025, 1, 31)), store::StoreError);
  for (const char* table : {"accounts", "holdings", "valuations", "snapshots", "credit_scores"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(s.count(table), 0);
  }
}

// Each marker is an independent file in the store's directory. The date inside is informational:
// the two checks ask whether the file exists and do not parse it.
TEST(Onboarding, MarkersAreOneLineAndOnlyTheirExistenceCounts) {
  TempStore s;
  EXPECT_FALSE(portfolio::has_onboarded(s.dir));
  EXPECT_FALSE(portfolio::has_seen_tour(s.dir));

  portfolio::mark_onboarded(s.dir, ymd(2025, 1, 31));
  portfolio::mark_tour_seen(s.dir, ymd(2025, 1, 30));
  EXPECT_EQ(read_file(s.dir / "onboarded.json"), R"({"onboarded_at": "2025-01-31"})");
  EXPECT_EQ(read_file(s.dir / "tour_seen.json"), R"({"seen_at": "2025-01-30"})");
  EXPECT_TRUE(portfolio::has_onboarded(s.dir));
  EXPECT_TRUE(portfolio::has_seen_tour(s.dir));

  // Writing again replaces the file, with the new date.
  std::ofstream(s.dir / "tour_seen.json") << "a much longer damaged marker file";
  portfolio::mark_tour_seen(s.dir, ymd(2025, 2, 1));
  EXPECT_EQ(read_file(s.dir / "tour_seen.json"), R"({"seen_at": "2025-02-01"})");

  TempStore empty;
  // Creates a file of zero bytes, which still counts as onboarded.
  std::ofstream(empty.dir / "onboarded.json").close();
  EXPECT_TRUE(portfolio::has_onboarded(empty.dir));

  // Marking does not create a missing directory, and the failure reaches the caller as an
  // exception instead of being lost.
  EXPECT_THROW(portfolio::mark_onboarded(empty.dir / "missing", ymd(2025, 1, 31)),
               std::runtime_error);
}

// The sample rows of `s` as one line of JSON.
std::string samples(const TempStore& s) {
  return portfolio::to_json(portfolio::sample_data({s.dir, s.db})).dump();
}

// Seeding only returns the ids; recording them is a separate step that writes sample_data.json.
// The fixed day puts the first seeded snapshot on 2024-01-28, the date the removal tests rely on.
void seed_and_record(const TempStore& s) {
  portfolio::record_sample_data({s.dir, s.db}, portfolio::seed_demo_data(s.db, ymd(2025, 1, 31)));
}

// The match is case-sensitive and anchored at the start, and the word must end there: the next
// character may not be an ASCII letter, a digit or an underscore. The two bytes of an accented
// UTF-8 letter count as an ending, so that name still matches.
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
    EXPECT_EQ(portfolio::detail::has_sample_name(row.name), row.sample);
  }
}

// Once a readable record exists, the ids in it decide and names are ignored in both directions.
// The file also holds credit score ids and the first snapshot date, which removal uses but the
// listing does not show.
TEST(SampleData, TheSeededRowsStaySampleWhateverTheirName) {
  TempStore s;
  seed_and_record(s);
  EXPECT_EQ(read_file(s.dir / "sample_data.json"),
            R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1],"credit_score_ids":[1],)"
            R"("snapshots_from":"2024-01-28"})");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1]})");

  // A renamed sample is still one; the user's own rows are not, whatever they are called.
  s.exec("UPDATE accounts SET name = 'My pension' WHERE id = 2");
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Savings', 'bank')");
  s.exec("INSERT INTO contributions (name, type, amount) VALUES ('Demo bonus', 'bonus', 1)");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5],"contribution_ids":[1]})");

  // Rows that are gone are left out.
  s.exec("DELETE FROM accounts WHERE id = 3");
  s.exec("DELETE FROM contributions WHERE id = 1");
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,4,5],"contribution_ids":[]})");
  // With no rows left, the lists are still present as empty arrays, not null or absent.
  s.exec("DELETE FROM accounts");
  EXPECT_EQ(samples(s), R"({"account_ids":[],"contribution_ids":[]})");
}

// The record is accepted or rejected as a whole: one missing list or one id of the wrong type
// sends both lists back to matching by name, which finds accounts 1 and 4. In the good record, ids
// 3, 2, 99 become 2, 3: sorted, with 99 dropped because no such account exists. Empty lists are a
// valid answer and do not trigger the fallback.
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
    // An empty string still counts as a value in the optional, so that case creates an empty file,
    // unlike the case without a record.
    if (row.record) std::ofstream(s.dir / "sample_data.json") << *row.record;
    EXPECT_EQ(samples(s), row.expected);
  }
}

// Recording merges with what already counts as a sample instead of replacing it. With no file yet,
// account 1 is found by its name and joins the seeded 2 to 6. By the second seeding the file
// exists, so the renamed account 2 is kept by its id, and 7 to 11 are added.
TEST(SampleData, SeedingAgainKeepsTheEarlierSamples) {
  TempStore s;
  // A store seeded before the ids were recorded: its sample is known by name only.
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Stocks ISA', 'investment')");
  seed_and_record(s);
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5,6],"contribution_ids":[1]})");
  // onboarded.json removed by hand: the second seeding's rows join the first's.
  s.exec("UPDATE accounts SET name = 'Renamed' WHERE id = 2");
  seed_and_record(s);
  EXPECT_EQ(samples(s), R"({"account_ids":[1,2,3,4,5,6,7,8,9,10,11],"contribution_ids":[1,2]})");
}

// Accounts, rules and scores are removed by recorded id, but snapshots by date: those from the
// first seeded day onwards go, because their totals include demo money. The 14 are the 13 seeded
// ones plus the later one of 2025-02-03, while the two from 2023 stay.
TEST(SampleData, RemovingTheSamplesLeavesTheUsersOwnRows) {
  TempStore s;
  // Two snapshots of the user's own from before the first run (an import, say).
  s.exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
      "('2023-06-01', 10, 0, '{}'), ('2023-12-31', 20, 0, '{}')");
  seed_and_record(s);
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Savings', 'bank')");
  // Account 6 is the user's own, as the samples took ids 1 to 5. Its single valuation must be the
  // only one left once the samples' valuations and holdings have gone with their accounts.
  s.exec("INSERT INTO valuations (account_id, date, value) VALUES (6, '2025-01-30', 900)");
  s.exec("INSERT INTO contributions (name, type, amount) VALUES ('ISA', 'monthly', 200)");
  s.exec("INSERT INTO credit_scores (date, score) VALUES ('2025-01-30', 700)");
  // A day's snapshot taken while the samples were still there.
  s.exec(
      "INSERT INTO snapshots (date, total_value, total_debt, breakdown) VALUES "
      "('2025-02-03', 400000, 0, '{}')");

  portfolio::SampleRemoval removed = portfolio::remove_sample_data({s.dir, s.db});
  EXPECT_EQ(portfolio::to_json(removed).dump(),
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
  // The record is kept with empty lists rather than deleted, since without a file the name rule
  // would claim this new Demo Home. The snapshot date is gone from it too, so a second removal
  // deletes no snapshots the user has made since.
  s.exec("DELETE FROM accounts");
  s.exec("INSERT INTO accounts (name, category) VALUES ('Demo Home', 'house')");
  EXPECT_EQ(samples(s), R"({"account_ids":[],"contribution_ids":[]})");
  EXPECT_EQ(portfolio::to_json(portfolio::remove_sample_data({s.dir, s.db})).dump(),
            R"({"accounts":0,"contributions":0,"credit_scores":0,"snapshots":0})");
}

// A record without score ids and a snapshot date is still valid, and removal touches only what it
// lists. Two of the five accounts go, while the score and all 13 snapshots stay, as nothing in the
// record marks them as samples.
TEST(SampleData, AnOlderRecordRemovesAccountsAndRulesOnly) {
  TempStore s;
  seed_and_record(s);
  std::ofstream(s.dir / "sample_data.json") << R"({"account_ids":[1,2],"contribution_ids":[1]})";
  EXPECT_EQ(portfolio::to_json(portfolio::remove_sample_data({s.dir, s.db})).dump(),
            R"({"accounts":2,"contributions":1,"credit_scores":0,"snapshots":0})");
  EXPECT_EQ(s.count("accounts"), 3);
  EXPECT_EQ(s.count("credit_scores"), 1);
  EXPECT_EQ(s.count("snapshots"), 13);
}

// The database is usable and only the directory is missing, so the exception comes from writing
// the record. By then the demo rows are already stored, as seeding has returned.
TEST(SampleData, AnUnwritableRecordThrows) {
  TempStore s;
  portfolio::SampleIds seeded = portfolio::seed_demo_data(s.db, ymd(2025, 1, 31));
  EXPECT_THROW(portfolio::record_sample_data({s.dir / "missing", s.db}, seeded),
               std::runtime_error);
}

// A store an older version wrote: its accounts lack the newer columns.
TEST(OpenStore, AnOlderStoreIsBackedUpBeforeItsUpdateAndOnceADay) {
  test_support::TempDir temp;
  const auto dir = temp.path / "data";
  // The day and the time are passed separately, so the test can move the clock by an hour while
  // staying within the same day.
  const std::chrono::sys_seconds morning{std::chrono::sys_days{ymd(2026, 12, 18)} +
                                         std::chrono::hours{9}};
  std::vector<std::string> logged;
  auto log = [&logged](const std::string& line) { logged.push_back(line); };

  // The first run: a new store, nothing of the user's to back up.
  portfolio::open_store(dir, ymd(2026, 12, 18), morning, log);
  EXPECT_TRUE(portfolio::list_backups(dir).empty());
  {
    // The inner scope closes this connection before the store is opened again. Dropping one column
    // is enough to make the store look outdated.
    store::Db db = store::get_db(dir / "finance.db");
    db.exec("ALTER TABLE accounts DROP COLUMN liquid");
  }
  portfolio::open_store(dir, ymd(2026, 12, 18), morning + std::chrono::hours{1}, log);
  auto listed = portfolio::list_backups(dir);
  // The list runs from newest to oldest, so the backup made before the update comes second. The
  // assertion is fatal because both entries are indexed below.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].id.reason, portfolio::BackupReason::before_migration);
  EXPECT_EQ(listed[0].id.reason, portfolio::BackupReason::daily);
  {
    // The backup before the update holds the store as it was.
    store::Db old = store::get_db(portfolio::backups_dir(dir) / portfolio::file_name(listed[1].id));
    EXPECT_TRUE(store::needs_migration(old));
  }
  // The same day again: nothing new.
  portfolio::open_store(dir, ymd(2026, 12, 18), morning + std::chrono::hours{2}, log);
  // The update is already done and the day already has its daily backup, so neither reason applies
  // and the count stays at two.
  EXPECT_EQ(portfolio::list_backups(dir).size(), 2u);
  EXPECT_TRUE(logged.empty());
}

}  // namespace
