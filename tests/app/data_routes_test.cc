/*
 * Runs the data routes end to end: first-start seeding, history, credit scores, settings,
 * contributions, export and import, reset, the tour marker and the removal of sample data. The
 * tests talk to a service over HTTP and then look at the result through another route, or directly
 * in the database and the marker files. Ids are handed out in order of insertion and are written
 * into the expected answers, so adding, removing or reordering requests in a test shifts the
 * numbers below them. The test clock stands at 2025-01-31 unless a test sets its own, and both
 * markers and range limits depend on it.
 */
#include "app/data_routes.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "tests/support/test_service.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TestService;

// Builds a day from plain numbers without checking them: a day past the end of its month runs on
// into the next, so ymd(2024, 2, 30) would be 1 March 2024.
std::chrono::sys_days ymd(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

using test_support::without_demo_data;

// Opened as binary so the bytes are compared as they lie on disk, without line-end translation. A
// file that cannot be opened gives an empty string as well, so whether a file exists has to be
// asked with fs::exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Opens its own handle on the database file, so it sees what has been committed and not what the
// service holds in memory. A table name cannot be bound as a parameter and is joined into the SQL,
// so pass fixed names only. COUNT(*) yields one row even for an empty table, hence the single
// step.
std::int64_t count(const fs::path& db_path, const std::string& table) {
  store::Db db = store::get_db(db_path);
  store::Stmt stmt(db, "SELECT COUNT(*) FROM " + table);
  stmt.step();
  return stmt.column_int(0);
}

// On a missing answer or a status other than 200 it records a failure that does not stop the test
// and returns a JSON null, so the caller's comparison fails next to the message naming the path.
// Use it only where 200 is expected.
json get_json(httplib::Client& c, const std::string& path) {
  auto res = c.Get(path);
  if (!res || res->status != 200) {
    ADD_FAILURE() << "GET " << path << " failed";
    return nullptr;
  }
  return json::parse(res->body);
}

// The export without its date and without ids, child rows naming their account by its place.
json content(json doc) {
  doc.erase("exported_at");
  // Maps an account's id to its position in the list. Accounts 1 to 5 before an import and 6 to 10
  // after it both become 0 to 4, so a holding of account 6 compares equal to the same holding when
  // it belonged to account 1.
  std::map<std::int64_t, std::int64_t> place;
  for (size_t i = 0; i < doc["accounts"].size(); ++i) {
    // The id is read before it is erased on the next line, and the accounts are finished before
    // the child rows, which need the complete map.
    place[doc["accounts"][i]["id"].get<std::int64_t>()] = static_cast<std::int64_t>(i);
    doc["accounts"][i].erase("id");
  }
  for (const char* table : {"cashflows", "valuations", "holdings"}) {
    for (json& row : doc[table]) {
      row.erase("id");
      // at() throws when a row names an account that is not in the export, so a dangling reference
      // fails the test and is not quietly given a place.
      row["account_id"] = place.at(row["account_id"].get<std::int64_t>());
    }
  }
  // These tables have an id of their own but no account to follow. Settings are left as they are
  // and are compared whole.
  for (const char* table : {"snapshots", "credit_scores", "contributions"}) {
    for (json& row : doc[table]) row.erase("id");
  }
  return doc;
}

TEST(FirstRun, SeedsTheDemoDataOnceAndWritesTheMarker) {
  TestService ts;
  const auto& paths = ts.service().store;
  // The date in the marker comes from the service's clock, not the machine's, which is why it can
  // be written out here.
  EXPECT_EQ(read_file(ts.data_dir() / "onboarded.json"), R"({"onboarded_at": "2025-01-31"})");
  EXPECT_EQ(count(paths.db_path, "accounts"), 5);
  auto c = ts.client();
  EXPECT_EQ(get_json(c, "/api/history").size(), 13u);
  // Today is 2025-01-31: a month back reaches only the demo point of the 28th.
  EXPECT_EQ(get_json(c, "/api/history?range=1m"),
            R"([{"date": "2025-01-28", "total_value": 398200.0, "total_debt": 1450.0}])"_json);
  EXPECT_EQ(get_json(c, "/api/contributions"),
            R"([{"id": 1, "name": "Demo pension contribution", "type": "salary_pct",
                 "amount": 0.08, "notes": null}])"_json);

  // A later start with the marker present adds nothing.
  app::create_service(test_support::test_options(ts.data_dir()));
  // The count is read from the file both services share. A second seeding would have made it 10,
  // as the next step shows.
  EXPECT_EQ(count(paths.db_path, "accounts"), 5);

  // Without the marker the demo rows come again beside the data; snapshot days keep theirs.
  fs::remove(ts.data_dir() / "onboarded.json");
  app::create_service(test_support::test_options(ts.data_dir()));
  // Five accounts from the first start and five more, since accounts have no natural key to clash
  // on. Snapshots are kept one to a day, so the same 13 days add no rows.
  EXPECT_EQ(count(paths.db_path, "accounts"), 10);
  EXPECT_EQ(count(paths.db_path, "snapshots"), 13);
  EXPECT_TRUE(fs::exists(ts.data_dir() / "onboarded.json"));
}

// The file is written before the service starts, and it is empty: its presence decides, not what
// it says. The start must not fill it in either, so its content is checked afterwards.
TEST(FirstRun, AnEmptyMarkerPreventsSeeding) {
  TestService ts(
      [](app::ServiceOptions& o) { std::ofstream(o.data_dir / "onboarded.json").close(); });
  EXPECT_EQ(count(ts.service().store.db_path, "accounts"), 0);
  EXPECT_EQ(read_file(ts.data_dir() / "onboarded.json"), "");
}

TEST(FirstRun, FailedSeedingFailsStartupWithoutAMarker) {
  test_support::TempDir dir;
  auto options = test_support::test_options(dir.path);
  // The tables have to exist before a trigger can be put on one of them, so the database is made
  // here ahead of the service.
  store::init_db(dir.path / "finance.db");
  {
    // The inner block ends this handle before create_service opens the same file. The trigger
    // makes the database refuse credit scores while accounts can still be inserted, so the seeding
    // can fail partway.
    store::Db db = store::get_db(dir.path / "finance.db");
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON credit_scores "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_THROW(app::create_service(options), store::StoreError);
  EXPECT_FALSE(fs::exists(dir.path / "onboarded.json"));
  // No accounts are left behind, so a failed seeding keeps none of its rows. Otherwise the retry
  // below would end with more than 5 accounts.
  EXPECT_EQ(count(dir.path / "finance.db", "accounts"), 0);

  // The next start tries again.
  {
    store::Db db = store::get_db(dir.path / "finance.db");
    db.exec("DROP TRIGGER refuse");
  }
  app::create_service(options);
  EXPECT_TRUE(fs::exists(dir.path / "onboarded.json"));
  EXPECT_EQ(count(dir.path / "finance.db", "accounts"), 5);
}

TEST(DataRoutes, HistoryByRangeWithTheServiceToday) {
  TestService ts([](app::ServiceOptions& o) {
    without_demo_data(o);
    // The last day of March is chosen because a month back has no 31st. The range then begins on
    // 29 February 2024, the last day of that month, which is included while the 28th is not.
    o.today = [] { return ymd(2024, 3, 31); };
  });
  const auto& db = ts.service().store.db_path;
  // Recorded out of order on purpose: the answers must come sorted by day, not in the order of
  // writing.
  for (auto day : {ymd(2024, 3, 31), ymd(2023, 12, 31), ymd(2024, 2, 29), ymd(2024, 2, 28)}) {
    store::record_snapshot(db, day, 10.0, 1.0, {{"bank", 11.0}});
  }
  auto c = ts.client();
  struct Row {
    const char* path;
    std::vector<std::string> dates;
  } rows[] = {
      {"/api/history", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=1m", {"2024-02-29", "2024-03-31"}},
      {"/api/history?range=ytd", {"2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=1Y", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history?range=", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history/categories", {"2023-12-31", "2024-02-28", "2024-02-29", "2024-03-31"}},
      {"/api/history/categories?range=1m", {"2024-02-29", "2024-03-31"}},
      {"/api/history/categories?range=ytd", {"2024-02-28", "2024-02-29", "2024-03-31"}},
  };
  // For ytd the day left out is 2023-12-31, which belongs to the year before. An empty range means
  // the full history, and 1Y also gives all four days, the oldest being only three months back.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    json body = get_json(c, row.path);
    std::vector<std::string> dates;
    for (const auto& p : body) dates.push_back(p["date"]);
    EXPECT_EQ(dates, row.dates);
  }
  auto res = c.Get("/api/history?range=1m");
  ASSERT_TRUE(res);
  // Compared as text, unlike the parsed comparisons above, so the order of the members and the
  // form of whole amounts (10.0, not 10) are fixed too.
  EXPECT_EQ(res->body, R"([{"date":"2024-02-29","total_value":10.0,"total_debt":1.0},)"
                       R"({"date":"2024-03-31","total_value":10.0,"total_debt":1.0}])");

  // A damaged breakdown leaves its day without categories instead of failing the chart.
  store::record_snapshot(db, ymd(2024, 3, 31), 10.0, 1.0, {{"bank", 11.0}, {"debt", 1.0}});
  store::Db handle = store::get_db(db);
  // '[1]' is well-formed JSON but a list where an object is expected, so it gets past a parser and
  // has to be caught by a check of the shape.
  store::Stmt(handle, "UPDATE snapshots SET breakdown = '[1]' WHERE date = '2024-02-29'").run();
  // 31 March now has a debt category: recording a day a second time replaced its first snapshot
  // instead of adding another.
  EXPECT_EQ(get_json(c, "/api/history/categories?range=1m"), R"([
      {"date": "2024-02-29", "categories": {}},
      {"date": "2024-03-31", "categories": {"bank": 11.0, "debt": 1.0}}])"_json);
}

TEST(DataRoutes, CreditScores) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // The first four are stored and get ids 1 to 4 in this order. Unknown members such as "extra"
  // are ignored, but a missing score or date, or a score sent as text, is refused with 422. The
  // listing is sorted by the date as text, so "05/01/2024" with id 4 comes first: '0' is less than
  // '2'.
  struct Post {
    const char* body;
    int status;
  } posts[] = {
      {R"({"date": "2024-06-01", "score": 790, "bureau": "Experian"})", 200},
      {R"({"date": "2023-12-28", "score": 782.5, "notes": "first", "extra": 1})", 200},
      {R"({"date": "2024-1-5", "score": 700})", 200},
      {R"({"date": "05/01/2024", "score": 701})", 200},
      {R"({"date": "2024-01-01"})", 422},
      {R"({"date": "2024-01-01", "score": "700"})", 422},
      {R"({"score": 700, "bureau": null})", 422},
      {"not json", 422},
  };
  for (const auto& p : posts) {
    SCOPED_TRACE(p.body);
    auto res = c.Post("/api/credit-scores", p.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, p.status);
    if (p.status == 200) {
      EXPECT_EQ(res->body, R"({"ok":true})");
    }
  }
  // A date is stored in full form, so it sorts by day; other text is kept as sent.
  EXPECT_EQ(get_json(c, "/api/credit-scores"), R"([
      {"id": 4, "date": "05/01/2024", "score": 701.0, "bureau": null, "notes": null},
      {"id": 2, "date": "2023-12-28", "score": 782.5, "bureau": null, "notes": "first"},
      {"id": 3, "date": "2024-01-05", "score": 700.0, "bureau": null, "notes": null},
      {"id": 1, "date": "2024-06-01", "score": 790.0, "bureau": "Experian", "notes": null}])"_json);

  // The same id twice: deleting a row that is already gone still answers ok, so a repeated request
  // does no harm. The count below shows that one row went, not two.
  for (const char* path : {"/api/credit-scores/2", "/api/credit-scores/2"}) {
    auto res = c.Delete(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  EXPECT_EQ(get_json(c, "/api/credit-scores").size(), 3u);
  // An id that is not a number is refused as bad input, unlike a number without a row.
  auto bad = c.Delete("/api/credit-scores/abc");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
}

TEST(DataRoutes, SettingsAndTheTerminalThemeDefault) {
  // With the terminal variant an unwritten theme reads as "terminal", without it as null. The
  // default fills in only for a key that was never written.
  for (const char* variant : {"terminal", ""}) {
    SCOPED_TRACE(variant);
    TestService ts([&](app::ServiceOptions& o) {
      without_demo_data(o);
      o.variant = variant;
    });
    auto c = ts.client();
    // Turned into a string first, because == on two char pointers would compare addresses.
    bool terminal = std::string(variant) == "terminal";
    EXPECT_EQ(get_json(c, "/api/settings/theme"),
              terminal ? R"({"key": "theme", "value": "terminal"})"_json
                       : R"({"key": "theme", "value": null})"_json);
    // A key nobody has written answers 200 with null, not 404, and the terminal default does not
    // spread to keys other than the theme.
    EXPECT_EQ(get_json(c, "/api/settings/never-written"),
              R"({"key": "never-written", "value": null})"_json);

    auto res = c.Post("/api/settings/theme", R"({"value": ""})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true})");
    // An empty string is a stored value like any other: it comes back as "" and the terminal
    // default does not return.
    EXPECT_EQ(get_json(c, "/api/settings/theme"), R"({"key": "theme", "value": ""})"_json);
  }

  TestService ts(without_demo_data);
  auto c = ts.client();
  // Writing a key again replaces its value, so the last one wins and the table still has one row.
  for (const char* value : {"EUR", "USD"}) {
    c.Post("/api/settings/currency", json{{"value", value}}.dump(), "application/json");
  }
  EXPECT_EQ(get_json(c, "/api/settings/currency"), R"({"key": "currency", "value": "USD"})"_json);
  EXPECT_EQ(count(ts.service().store.db_path, "settings"), 1);
  // Values are text only: the number 60000 is refused, not converted, and no row is added for it.
  auto bad = c.Post("/api/settings/annual_salary", R"({"value": 60000})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  EXPECT_EQ(count(ts.service().store.db_path, "settings"), 1);
}

TEST(DataRoutes, ContributionsRefuseUnknownTypes) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // "Monthly" differs from an accepted type in its first letter alone, so this also shows that the
  // comparison heeds case.
  for (const char* type : {"Monthly", "weekly", ""}) {
    SCOPED_TRACE(type);
    json body = {{"name", "ISA"}, {"type", type}, {"amount", 250}};
    auto res = c.Post("/api/contributions", body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The raw string needs the x delimiter because the answer itself contains a closing bracket
    // followed by a quote, which would end a plain raw string too early.
    EXPECT_EQ(res->body,
              R"x({"detail":"type must be one of ('salary_pct', 'monthly', 'bonus')"})x");
  }
  EXPECT_EQ(count(ts.service().store.db_path, "contributions"), 0);

  for (const char* body : {R"({"name": "ISA", "type": "monthly", "amount": 250})",
                           R"({"name": "Pension", "type": "salary_pct", "amount": 0.05,
                               "notes": "employer"})"}) {
    auto res = c.Post("/api/contributions", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  // A missing member answers 422, while a complete body with an unknown type answers 400, as
  // above.
  auto missing =
      c.Post("/api/contributions", R"({"name": "x", "type": "monthly"})", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 422);
  // The ids start at 1 although several requests were refused before, so a refusal uses up no id.
  // Whole amounts come back as 250.0, and notes that were not sent as null.
  EXPECT_EQ(get_json(c, "/api/contributions"), R"([
      {"id": 1, "name": "ISA", "type": "monthly", "amount": 250.0, "notes": null},
      {"id": 2, "name": "Pension", "type": "salary_pct", "amount": 0.05, "notes": "employer"}])"_json);
  // The first delete removes the rule and the second finds nothing, yet both answer ok. The other
  // rule must still be there at the end.
  c.Delete("/api/contributions/1");
  auto again = c.Delete("/api/contributions/1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, R"({"ok":true})");
  EXPECT_EQ(get_json(c, "/api/contributions").size(), 1u);
}

TEST(DataRoutes, AContributionIsEditedInPlace) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  auto added = c.Post("/api/contributions", R"({"name": "ISA", "type": "monthly", "amount": 250})",
                      "application/json");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200);
  // The rows run in order against the one rule with id 1, and the edit that succeeds is last. The
  // listing after the loop therefore shows that edit alone, with the same id and no second rule.
  // Unlike a delete, an edit of an id that does not exist answers 404.
  struct Row {
    const char* name;
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } rows[] = {
      {"unknown type", "/api/contributions/1", R"({"name": "ISA", "type": "weekly", "amount": 1})",
       400, R"x({"detail":"type must be one of ('salary_pct', 'monthly', 'bonus')"})x"},
      {"no such rule", "/api/contributions/9", R"({"name": "ISA", "type": "monthly", "amount": 1})",
       404, R"({"detail":"contribution not found"})"},
      {"amount missing", "/api/contributions/1", R"({"name": "ISA", "type": "monthly"})", 422,
       R"({"detail":[{"loc":["body","amount"],"msg":"field required","type":"value_error.missing"}]})"},
      {"edited", "/api/contributions/1",
       R"({"name": "Stocks ISA", "type": "bonus", "amount": 1200, "notes": "March"})", 200,
       R"({"ok":true})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto res = c.Put(r.path, r.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, r.status);
    EXPECT_EQ(res->body, r.answer);
  }
  EXPECT_EQ(get_json(c, "/api/contributions"), R"([
      {"id": 1, "name": "Stocks ISA", "type": "bonus", "amount": 1200.0, "notes": "March"}])"_json);
}

TEST(DataRoutes, ExportThenImportRestoresTheContentWithNewIds) {
  // The demo data fills accounts as well as their child rows, so the import has references to
  // carry over to the new ids.
  TestService ts;  // starts with the demo data
  auto c = ts.client();
  c.Post("/api/settings/currency", R"({"value": "EUR"})", "application/json");
  auto exported = c.Get("/api/export");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->status, 200);
  json before = json::parse(exported->body);
  EXPECT_EQ(before["exported_at"], "2025-01-31");
  EXPECT_EQ(before["accounts"].size(), 5u);

  // Any content type: the body is read as it is.
  auto res = c.Post("/api/import", exported->body, "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  json after = get_json(c, "/api/export");
  // Equal once ids are replaced by places, so both the values and the links between accounts and
  // their rows survived, in the same order.
  EXPECT_EQ(content(after), content(before));
  // Ids 1 to 5 are used up by the demo accounts, so the imported ones run from 6 to 10. The first
  // holding moves from account 1 to 6 and the first valuation from 2 to 7.
  EXPECT_EQ(after["accounts"][0]["id"], 6);
  EXPECT_EQ(after["holdings"][0]["account_id"], 6);
  EXPECT_EQ(after["valuations"][0]["account_id"], 7);
}

TEST(DataRoutes, ImportedDatesAreStoredInFullSoTheLatestValuationIsTheLast) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // Written by hand or by another tool: short months and days, and a date that is no date.
  const char* document = R"({"accounts": [{"id": 1, "name": "Flat", "category": "other"}],
      "valuations": [{"account_id": 1, "date": "2024-12-01", "value": 200},
                     {"account_id": 1, "date": "2024-9-01", "value": 100}],
      "cashflows": [{"account_id": 1, "date": "2024-9-1", "amount": -90}],
      "credit_scores": [{"date": "2024-6-1", "score": 700}, {"date": "June", "score": 1}]})";
  auto res = c.Post("/api/import", document, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  json exported = get_json(c, "/api/export");
  // One list over three tables, in the order named in the loop, so a date left unpadded in any of
  // them shows in a single comparison.
  std::vector<std::string> dates;
  for (const char* table : {"valuations", "cashflows", "credit_scores"}) {
    for (const auto& row : exported[table]) dates.push_back(row["date"]);
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-12-01", "2024-09-01", "2024-09-01", "2024-06-01",
                                             "June"}));
  json summary = get_json(c, "/api/summary");
  ASSERT_EQ(summary["accounts"].size(), 1u);
  // As text "2024-9-01" is greater than "2024-12-01", so without the padded form the summary would
  // pick 100. With it, "2024-09-01" sorts first and December's 200 is the current value.
  EXPECT_EQ(summary["accounts"][0]["current_value"], 200.0);
  EXPECT_EQ(summary["accounts"][0]["last_updated"], "2024-12-01");
}

TEST(DataRoutes, AFailedImportAnswersAndLeavesTheStoreAsItWas) {
  TestService ts;
  auto c = ts.client();
  // The state every refused document must leave behind, kept as text so that changed ids would
  // show as well.
  const std::string before = get_json(c, "/api/export").dump();
  const char* not_export = R"({"detail":"That doesn't look like a Korvel export."})";
  struct Row {
    const char* name;
    std::string body;
    int status;
    const char* detail;  // the whole answer for a 400; nullptr for a 500
  } rows[] = {
      {"not an object", "[]", 400, not_export},
      {"no accounts", R"({"snapshots": []})", 400, not_export},
      {"a table member that is not a list", R"({"accounts": [], "valuations": {}})", 400,
       not_export},
      {"an account without id", R"({"accounts": [{"name": "A", "category": "bank"}]})", 400,
       R"({"detail":"That doesn't look like a Korvel export: an account has no id."})"},
      // Reading this document once overflowed the stack and took the whole program down.
      {"an account id nested 100000 deep",
       R"({"accounts": [{"id": )" + std::string(100000, '[') + std::string(100000, ']') +
           R"(, "name": "A", "category": "bank"}]})",
       400, not_export},
      {"a cash flow without date",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "amount": 5}]})",
       400, R"({"detail":"That doesn't look like a Korvel export: a cash flow has no date."})"},
      {"an account without category", R"({"accounts": [{"id": 1, "name": "A"}]})", 400,
       R"({"detail":"That doesn't look like a Korvel export: an account has no category."})"},
      {"a column the table lacks",
       R"({"accounts": [], "credit_scores": [{"date": "d", "score": 1, "colour": "red"}]})", 400,
       R"({"detail":"That doesn't look like a Korvel export: table credit scores has no column named colour."})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = c.Post("/api/import", row.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    if (row.detail) {
      EXPECT_EQ(res->body, row.detail);
    } else {
      EXPECT_EQ(res->body, "Internal Server Error");
    }
    // Compared after each row and not once at the end, so the trace names the document that
    // changed the store.
    EXPECT_EQ(get_json(c, "/api/export").dump(), before);
  }

  // Not JSON at all: said in words, not in the JSON reader's codes and byte offsets.
  for (const char* body : {"{\"accounts\": [", "", "\xff\xfe"}) {
    // One document cut short, one empty and one of bytes that are not UTF-8; the reader's
    // different complaints about them come out as the same sentence.
    SCOPED_TRACE(body);
    auto res = c.Post("/api/import", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body,
              R"({"detail":"That doesn't look like a Korvel export: it is not the text of an )"
              R"(export, or it was cut short."})");
    EXPECT_EQ(get_json(c, "/api/export").dump(), before);
  }
}

TEST(DataRoutes, ResetEmptiesTheStoreButNotTheMarkers) {
  TestService ts;
  auto c = ts.client();
  // Sets the tour marker before the reset, since a marker that was never written could not show
  // that resets keep it.
  c.Post("/api/onboarding/tour-seen");
  auto res = c.Post("/api/reset");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  json doc = get_json(c, "/api/export");
  for (const char* table : {"accounts", "cashflows", "valuations", "holdings", "snapshots",
                            "credit_scores", "settings", "contributions"}) {
    SCOPED_TRACE(table);
    // Each table must be present in the export as an empty list, not missing and not null.
    EXPECT_EQ(doc[table], json::array());
  }
  EXPECT_TRUE(fs::exists(ts.data_dir() / "onboarded.json"));
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": false})"_json);

  // Numbering goes on across a reset: the deleted demo score had id 1, so this one gets 2, and an
  // old id cannot come to mean a new row.
  c.Post("/api/credit-scores", R"({"date": "2025-01-01", "score": 1})", "application/json");
  EXPECT_EQ(get_json(c, "/api/credit-scores")[0]["id"], 2);  // the demo score was 1
}

TEST(DataRoutes, TourMarkerOnceSeenStaysSeen) {
  TestService ts;
  auto c = ts.client();
  // Being seeded does not count as having seen the tour; that has a marker file of its own.
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": true})"_json);
  auto res = c.Post("/api/onboarding/tour-seen");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": false})"_json);
  // The date is that of the service's clock, so the content of the file can be compared exactly.
  EXPECT_EQ(read_file(ts.data_dir() / "tour_seen.json"), R"({"seen_at": "2025-01-31"})");

  // A restart on the same data directory still knows.
  auto again = app::create_service(test_support::test_options(ts.data_dir()));
  EXPECT_TRUE(fs::exists(again->store.data_dir / "tour_seen.json"));
}

// The status of a POST of `body` as JSON, -1 when there was no answer.
int post_status(httplib::Client& c, const char* path, const std::string& body) {
  auto res = c.Post(path, body, "application/json");
  // -1 is no HTTP status, so a missing answer fails the caller's comparison and is never
  // dereferenced.
  return res ? res->status : -1;
}

TEST(DataRoutes, SampleDataNamesTheSeededRowsThatRemain) {
  TestService ts;
  auto c = ts.client();
  auto res = c.Get("/api/sample-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The list changes with every delete, so a browser must not answer from a stored copy.
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(json::parse(res->body),
            R"({"account_ids": [1, 2, 3, 4, 5], "contribution_ids": [1]})"_json);

  // The user's own rows are never sample data, whatever they are called.
  ASSERT_EQ(post_status(c, "/api/accounts", R"({"name": "Demo Savings", "category": "bank"})"),
            200);
  ASSERT_EQ(post_status(c, "/api/contributions",
                        R"({"name": "Demo ISA", "type": "monthly", "amount": 50})"),
            200);
  // Deletes one of the seeded accounts. It must drop out of the list, while the user's "Demo
  // Savings", which got id 6, must not come in.
  ASSERT_EQ(c.Delete("/api/accounts/3")->status, 200);
  EXPECT_EQ(get_json(c, "/api/sample-data"),
            R"({"account_ids": [1, 2, 4, 5], "contribution_ids": [1]})"_json);

  ASSERT_EQ(c.Post("/api/reset")->status, 200);
  // The reset removes the seeded rows, so no remembered id may still be reported.
  EXPECT_EQ(get_json(c, "/api/sample-data"), R"({"account_ids": [], "contribution_ids": []})"_json);
}

TEST(DataRoutes, RemovingSampleDataLeavesACleanStoreWithTheUsersRows) {
  TestService ts;
  auto c = ts.client();
  // The user's rows are added beside the seeded ones before the removal, so the test can tell a
  // careful removal from one that empties the tables.
  ASSERT_EQ(post_status(c, "/api/accounts", R"({"name": "Savings", "category": "bank"})"), 200);
  ASSERT_EQ(post_status(c, "/api/credit-scores", R"({"date": "2025-01-30", "score": 650})"), 200);
  ASSERT_EQ(c.Get("/api/summary")->status, 200);  // today's snapshot, samples counted

  auto res = c.Delete("/api/sample-data");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // 14 snapshots are the 13 seeded ones and the one the summary request has just recorded. Today's
  // goes as well, although it is not a demo row, because its totals include the sample accounts.
  // One credit score is counted, as the user's 650 stays.
  EXPECT_EQ(json::parse(res->body),
            R"({"accounts": 5, "contributions": 1, "credit_scores": 1, "snapshots": 14})"_json);
  EXPECT_EQ(get_json(c, "/api/sample-data"), R"({"account_ids": [], "contribution_ids": []})"_json);
  EXPECT_EQ(get_json(c, "/api/contributions"), json::array());
  json scores = get_json(c, "/api/credit-scores");
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0]["score"], 650);
  json accounts = get_json(c, "/api/accounts");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["name"], "Savings");
  // The history starts again from the user's own accounts.
  EXPECT_EQ(get_json(c, "/api/history"), json::array());
  ASSERT_EQ(c.Get("/api/summary")->status, 200);
  // Loading the summary records a snapshot of what is left, so the history holds one point,
  // today's.
  EXPECT_EQ(get_json(c, "/api/history").size(), 1u);
}

TEST(DataRoutes, SampleDataOfAStoreSeededBeforeIdsWereKeptGoesByName) {
  // Starting without the demo data means no seeded ids are on record, so the rows added below can
  // be recognised by name only.
  TestService ts(without_demo_data);
  auto c = ts.client();
  for (const char* name : {"Demo Stocks ISA", "Demolition fund", "Savings"}) {
    ASSERT_EQ(post_status(c, "/api/accounts", json{{"name", name}, {"category", "other"}}.dump()),
              200);
  }
  ASSERT_EQ(
      post_status(c, "/api/contributions",
                  R"({"name": "Demo pension contribution", "type": "salary_pct", "amount": 1})"),
      200);
  // "Demo Stocks ISA" is taken for a sample and "Demolition fund" is not, so beginning with the
  // letters Demo is not enough. With ids on record, as in the earlier test, a name alone does not
  // make a row a sample.
  EXPECT_EQ(get_json(c, "/api/sample-data"),
            R"({"account_ids": [1], "contribution_ids": [1]})"_json);
}

}  // namespace
