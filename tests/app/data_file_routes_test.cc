/*
 * Sends export, import, reset and backup requests over HTTP to a TestService and checks both the
 * answer and what the store holds afterwards. An export taken before a request serves as the
 * picture of the store, and a second export shows whether it was restored, emptied or left alone.
 * Each test builds its own service, with the demo data or without it, so state carries over
 * between the rows of one test but not between tests. Where rows share a service, a write that
 * slipped through in one row would disturb the comparison of that row and upset the later ones.
 */
#include "app/data_file_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "tests/app/data_routes_test_util.h"
#include "tests/support/test_service.h"

namespace {

using namespace data_routes_test;
using test_support::TestService;
using test_support::without_demo_data;

// The setting is changed first so that the round trip also covers a value that does not come from
// the demo data. Ids are left out of the main comparison through content() and are checked apart
// at the end.
TEST(DataFileRoutes, ExportThenImportRestoresTheContentWithNewIds) {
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
  // The client's result is empty when no answer came, so it has to be tested before res-> is used;
  // ASSERT stops the test here where EXPECT would go on to the dereference.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  json after = get_json(c, "/api/export");
  EXPECT_EQ(content(after), content(before));
  // The five demo accounts had ids 1 to 5 and numbering goes on after them, so the first imported
  // account becomes 6. Child rows must follow: the first holding belongs to the first account (6)
  // and the first valuation to the second (7).
  EXPECT_EQ(after["accounts"][0]["id"], 6);
  EXPECT_EQ(after["holdings"][0]["account_id"], 6);
  EXPECT_EQ(after["valuations"][0]["account_id"], 7);
}

// Stored as sent, "2024-9-01" would sort after "2024-12-01" as text, because '9' is greater than
// '1', and the September value of 100 would pass for the latest. The December row comes first in
// the document, so taking the last row inserted would give the wrong value as well.
TEST(DataFileRoutes, ImportedDatesAreStoredInFullSoTheLatestValuationIsTheLast) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // Written by hand or by another tool: short months and days.
  const char* document = R"({"accounts": [{"id": 1, "name": "Flat", "category": "other"}],
      "valuations": [{"account_id": 1, "date": "2024-12-01", "value": 200},
                     {"account_id": 1, "date": "2024-9-01", "value": 100}],
      "cashflows": [{"account_id": 1, "date": "2024-9-1", "amount": -90}],
      "credit_scores": [{"date": "2024-6-1", "score": 700}]})";
  auto res = c.Post("/api/import", document, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  json exported = get_json(c, "/api/export");
  // Gathers the dates of three tables into one list, in the order of the table names, so one
  // comparison covers them: two valuations, one cash flow, one credit score.
  std::vector<std::string> dates;
  for (const char* table : {"valuations", "cashflows", "credit_scores"}) {
    for (const auto& row : exported[table]) dates.push_back(row["date"]);
  }
  EXPECT_EQ(dates,
            (std::vector<std::string>{"2024-12-01", "2024-09-01", "2024-09-01", "2024-06-01"}));
  json summary = get_json(c, "/api/summary");
  ASSERT_EQ(summary["accounts"].size(), 1u);
  // The route that picks the latest valuation has to agree with the padded dates: 200 from
  // December, not 100 from September.
  EXPECT_EQ(summary["accounts"][0]["current_value"], 200.0);
  EXPECT_EQ(summary["accounts"][0]["last_updated"], "2024-12-01");
}

TEST(DataFileRoutes, AFailedImportAnswersAndLeavesTheStoreAsItWas) {
  TestService ts;
  auto c = ts.client();
  // Taken once for the whole test: no row may change the store, so the same text must come back
  // after each of them. Comparing the dump also catches changed ids, which content() would hide.
  const std::string before = get_json(c, "/api/export").dump();
  const char* not_export =
      R"({"detail":"That doesn't look like a Korvel export.","kind":"unreadable_file","field":null})";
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
       R"({"detail":"That doesn't look like a Korvel export: an account has no id.","kind":"unreadable_file","field":null})"},
      // Reading this document once overflowed the stack and took the whole program down.
      {"an account id nested 100000 deep",
       R"({"accounts": [{"id": )" + std::string(100000, '[') + std::string(100000, ']') +
           R"(, "name": "A", "category": "bank"}]})",
       400, not_export},
      {"a cash flow without date",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "amount": 5}]})",
       400,
       R"({"detail":"That doesn't look like a Korvel export: a cash flow has no date.","kind":"unreadable_file","field":null})"},
      {"an account without category", R"({"accounts": [{"id": 1, "name": "A"}]})", 400,
       R"({"detail":"That doesn't look like a Korvel export: an account has no category.","kind":"unreadable_file","field":null})"},
      {"a column the table lacks",
       R"({"accounts": [], "credit_scores": [{"date": "d", "score": 1, "colour": "red"}]})", 400,
       R"({"detail":"That doesn't look like a Korvel export: table credit scores has no column named colour.","kind":"unreadable_file","field":null})"},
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
    // Checked inside the loop, so a partly applied import is reported under the row that caused
    // it. This matters for documents whose accounts are good and whose fault lies in a later
    // table.
    EXPECT_EQ(get_json(c, "/api/export").dump(), before);
  }

  // Not JSON at all: said in words, not in the JSON reader's codes and byte offsets.
  for (const char* body : {"{\"accounts\": [", "", "\xff\xfe"}) {
    // The three bodies are a document cut off in the middle, an empty one, and bytes that are not
    // valid UTF-8. They share one answer.
    SCOPED_TRACE(body);
    auto res = c.Post("/api/import", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body,
              R"({"detail":"That doesn't look like a Korvel export: it is not the text of an )"
              R"(export, or it was cut short.","kind":"unreadable_file","field":null})");
    EXPECT_EQ(get_json(c, "/api/export").dump(), before);
  }
}

// A document whose values the dashboard could not read is refused whole, so the dashboard still
// loads afterwards; once such a document was taken and every load after it answered 500.
TEST(DataFileRoutes, AnImportTheDashboardCouldNotReadIsRefusedAndTheDashboardStillLoads) {
  // The demo data gives the dashboard something to load, so the summary request after each refusal
  // reads real rows and not an empty store.
  TestService ts;
  auto c = ts.client();
  struct Row {
    const char* name;
    const char* body;
    // Records are counted from 1 within their table. In the first row "2024-6-1" passes as a date
    // and "June" is record 2. In the second row record 2 has both a bad date and a bad breakdown,
    // and the answer names the date; the third row has a good date, so the breakdown is reported.
    const char* detail;
  } rows[] = {
      {"a date that is no date",
       R"({"accounts": [{"id": 1, "name": "Flat", "category": "other"}],
           "valuations": [{"account_id": 1, "date": "2024-12-01", "value": 200}],
           "credit_scores": [{"date": "2024-6-1", "score": 700}, {"date": "June", "score": 1}]})",
       R"({"detail":"That doesn't look like a Korvel export: a credit score's date (record 2) is not a date.","kind":"unreadable_file","field":null})"},
      {"a breakdown that is not JSON",
       R"({"accounts": [{"id": 1, "name": "Flat", "category": "other"}],
           "snapshots": [{"date": "2024-12-01", "total_value": 1, "total_debt": 0,
                          "breakdown": "{\"other\": 1.0}"},
                         {"date": "2026-13-45", "total_value": 1, "total_debt": 0,
                          "breakdown": "{not json"}]})",
       R"({"detail":"That doesn't look like a Korvel export: a snapshot's date (record 2) is not a date.","kind":"unreadable_file","field":null})"},
      {"a breakdown that is not JSON on a real date",
       R"({"accounts": [],
           "snapshots": [{"date": "2024-12-01", "total_value": 1, "breakdown": "{not json"}]})",
       R"({"detail":"That doesn't look like a Korvel export: a snapshot's breakdown (record 1) is not a list of numbers by category.","kind":"unreadable_file","field":null})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken per row: loading the dashboard records today's snapshot.
    const std::string before = get_json(c, "/api/export").dump();
    auto res = c.Post("/api/import", row.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, row.detail);
    EXPECT_EQ(get_json(c, "/api/export").dump(), before);
    auto summary = c.Get("/api/summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, 200) << summary->body;
  }
}

TEST(DataFileRoutes, ResetEmptiesTheStoreButNotTheMarkers) {
  TestService ts;
  auto c = ts.client();
  // Makes the second marker before the reset, so the status check below can tell whether it was
  // kept.
  c.Post("/api/onboarding/tour-seen");
  auto res = c.Post("/api/reset");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  json doc = get_json(c, "/api/export");
  for (const char* table : {"accounts", "cashflows", "valuations", "holdings", "snapshots",
                            "credit_scores", "settings", "contributions"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(doc[table], json::array());
  }
  EXPECT_TRUE(fs::exists(ts.data_dir() / "onboarded.json"));
  EXPECT_EQ(get_json(c, "/api/onboarding/status"), R"({"show_tour": false})"_json);

  // A new score must not take the id of a deleted one: if the reset started the numbering again,
  // this row would get 1.
  c.Post("/api/credit-scores", R"({"date": "2025-01-01", "score": 1})", "application/json");
  EXPECT_EQ(get_json(c, "/api/credit-scores")[0]["id"], 2);  // the demo score was 1
}

TEST(DataFileRoutes, AResetCanBeUndoneFromItsBackup) {
  TestService ts;  // the demo data, worth something
  auto c = ts.client();
  // Compared through content(), which leaves out the ids and the export date, since the question
  // is whether the data came back.
  const json before = content(get_json(c, "/api/export"));
  ASSERT_EQ(c.Post("/api/reset")->status, 200);

  // The service starts without backups and the reset makes one by itself, so exactly one is listed
  // and its name can be passed on to the restore.
  const json listed = get_json(c, "/api/backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["reason"], "before_reset");
  EXPECT_TRUE(listed[0]["size"].get<int>() > 0);
  auto res = c.Post("/api/backups/restore", json{{"name", listed[0]["name"]}}.dump(),
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(content(get_json(c, "/api/export")), before);
  // A restore first backs up what it is about to replace, so it can be undone too, and that new
  // backup is listed ahead of the one from the reset.
  EXPECT_EQ(get_json(c, "/api/backups")[0]["reason"], "before_restore");

  // A name in the form of a backup's name for which there is no backup: the answer is 404, not a
  // failed restore.
  res = c.Post("/api/backups/restore", R"({"name": "2020-01-01T000000Z daily.db"})",
               "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(json::parse(res->body)["kind"], "not_found");
}

}  // namespace
