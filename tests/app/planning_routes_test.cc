/*
 * Exercises the credit score, setting and contribution routes over HTTP and then looks at what was
 * stored, either through the matching GET route or by counting table rows. The services start
 * without demo data, so ids begin at 1 and lists hold just what the test posted. Three kinds of
 * refusal are told apart: 422 for a body or id of the wrong shape, 400 for a contribution type
 * outside the known set, and 404 for editing a contribution that is not there.
 */
#include "app/planning_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "tests/app/data_routes_test_util.h"
#include "tests/support/test_service.h"

namespace {

using namespace data_routes_test;
using test_support::TestService;
using test_support::without_demo_data;

TEST(PlanningRoutes, CreditScores) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // The four accepted bodies get ids 1 to 4 in this order, and the refused ones leave no row. An
  // unknown key is ignored, but a score sent as text is refused rather than converted. The list
  // read afterwards is ordered by the date's text: 05/01/2024 begins with 0 and so comes before
  // 2023-12-28, while 2024-1-5 has become 2024-01-05.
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

  // The second pass deletes an id that is already gone and must get the same answer, so a client
  // may repeat a delete.
  for (const char* path : {"/api/credit-scores/2", "/api/credit-scores/2"}) {
    auto res = c.Delete(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  EXPECT_EQ(get_json(c, "/api/credit-scores").size(), 3u);
  auto bad = c.Delete("/api/credit-scores/abc");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
}

TEST(PlanningRoutes, SettingsAndTheTerminalThemeDefault) {
  // The default theme depends on the variant, so the body runs with a new service for either one;
  // a theme stored in the first pass is not there in the second.
  for (const char* variant : {"terminal", ""}) {
    SCOPED_TRACE(variant);
    TestService ts([&](app::ServiceOptions& o) {
      without_demo_data(o);
      o.variant = variant;
    });
    auto c = ts.client();
    bool terminal = std::string(variant) == "terminal";
    EXPECT_EQ(get_json(c, "/api/settings/theme"),
              terminal ? R"({"key": "theme", "value": "terminal"})"_json
                       : R"({"key": "theme", "value": null})"_json);
    // An unwritten key is answered with null and not with 404, and the terminal default for theme
    // does not reach this key.
    EXPECT_EQ(get_json(c, "/api/settings/never-written"),
              R"({"key": "never-written", "value": null})"_json);

    // An empty string counts as a stored value: in the terminal variant the answer changes from
    // the default to empty text and does not fall back.
    auto res = c.Post("/api/settings/theme", R"({"value": ""})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true})");
    EXPECT_EQ(get_json(c, "/api/settings/theme"), R"({"key": "theme", "value": ""})"_json);
  }

  TestService ts(without_demo_data);
  auto c = ts.client();
  // The second write replaces the first under the same key, so the table holds one row with USD.
  for (const char* value : {"EUR", "USD"}) {
    c.Post("/api/settings/currency", json{{"value", value}}.dump(), "application/json");
  }
  EXPECT_EQ(get_json(c, "/api/settings/currency"), R"({"key": "currency", "value": "USD"})"_json);
  EXPECT_EQ(count(ts.service().store.db_path, "settings"), 1);
  // The value must be text; the number 60000 is refused and the row count stays at 1.
  auto bad = c.Post("/api/settings/annual_salary", R"({"value": 60000})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  EXPECT_EQ(count(ts.service().store.db_path, "settings"), 1);
}

TEST(PlanningRoutes, ContributionsRefuseUnknownTypes) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  // Type names are matched with their case, so Monthly is refused although monthly is known.
  for (const char* type : {"Monthly", "weekly", ""}) {
    SCOPED_TRACE(type);
    json body = {{"name", "ISA"}, {"type", type}, {"amount", 250}};
    auto res = c.Post("/api/contributions", body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(
        res->body,
        R"x({"detail":"type must be one of ('salary_pct', 'monthly', 'bonus')","kind":"invalid","field":"type"})x");
  }
  EXPECT_EQ(count(ts.service().store.db_path, "contributions"), 0);

  for (const char* body : {R"({"name": "ISA", "type": "monthly", "amount": 250})",
                           R"({"name": "Pension", "type": "salary_pct", "amount": 0.05,
                               "notes": "employer"})"}) {
    auto res = c.Post("/api/contributions", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  auto missing =
      c.Post("/api/contributions", R"({"name": "x", "type": "monthly"})", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 422);
  EXPECT_EQ(get_json(c, "/api/contributions"), R"([
      {"id": 1, "name": "ISA", "type": "monthly", "amount": 250.0, "notes": null},
      {"id": 2, "name": "Pension", "type": "salary_pct", "amount": 0.05, "notes": "employer"}])"_json);
  c.Delete("/api/contributions/1");
  // The repeat finds no rule 1 and still answers ok; the other rule stays.
  auto again = c.Delete("/api/contributions/1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, R"({"ok":true})");
  EXPECT_EQ(get_json(c, "/api/contributions").size(), 1u);
}

TEST(PlanningRoutes, AContributionIsEditedInPlace) {
  TestService ts(without_demo_data);
  auto c = ts.client();
  auto added = c.Post("/api/contributions", R"({"name": "ISA", "type": "monthly", "amount": 250})",
                      "application/json");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200);
  // The refusals run first, against the stored rule or an absent id, and the valid edit comes
  // last. The rule read back at the end still has id 1, so an edit changes the row and adds none.
  struct Row {
    const char* name;
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } rows[] = {
      {"unknown type", "/api/contributions/1", R"({"name": "ISA", "type": "weekly", "amount": 1})",
       400,
       R"x({"detail":"type must be one of ('salary_pct', 'monthly', 'bonus')","kind":"invalid","field":"type"})x"},
      {"no such rule", "/api/contributions/9", R"({"name": "ISA", "type": "monthly", "amount": 1})",
       404, R"({"detail":"contribution not found","kind":"not_found","field":null})"},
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

}  // namespace
