/*
 * Drives the account, holding, valuation and cash-flow routes over HTTP against a running service,
 * then checks the answers and the stored rows. Each test builds its own Api, which owns a service
 * without demo data and a client connected to it. Record ids are written into paths and expected
 * answers as plain numbers, so they hold only while the tables start empty and the posts keep
 * their order. Most checks compare a whole JSON answer; where a route's answer could hide what was
 * stored, the tests query the tables directly.
 */
#include "app/account_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/store/db.h"
#include "tests/support/test_service.h"

namespace {

using nlohmann::json;
using test_support::TestService;

// What one request gave. A status of 0 means no answer came back, which matches no status a test
// expects.
struct Reply {
  int status = 0;
  json body;  // the parsed body, or the raw text when it is not JSON
  // The body as it was sent. It is needed for the order of members, since nlohmann's plain json
  // sorts keys when it parses, and it is printed when a status check fails.
  std::string text;
};

// The real service, with one-line requests and direct reads of its tables.
class Api {
 public:
  // Sends one request and waits for its answer. A body given with a method other than POST or PUT
  // is dropped, so table rows for GET and DELETE pass an empty one.
  Reply send(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Request req;
    req.method = method;
    req.path = path;
    // POST and PUT declare JSON even when the body is empty, as the "empty body" row has it.
    if (method == "POST" || method == "PUT") {
      req.body = body;
      req.set_header("Content-Type", "application/json");
    }
    auto res = client_.send(req);
    // With no response there is nothing to dereference: the default Reply makes the caller's own
    // check fail instead of crashing the test program.
    if (!res) return {};
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next line replaces with the text itself.
    json parsed = json::parse(res->body, nullptr, false);
    return {res->status, parsed.is_discarded() ? json(res->body) : parsed, res->body};
  }
  Reply get(const std::string& path) { return send("GET", path); }
  Reply post(const std::string& path, const std::string& body) { return send("POST", path, body); }
  Reply put(const std::string& path, const std::string& body) { return send("PUT", path, body); }
  Reply del(const std::string& path) { return send("DELETE", path); }

  // Every row the query gives, each as an object of its columns.
  json rows(const std::string& sql) {
    // Opens the database at the service's own path, so a check sees what is stored and not what a
    // route chooses to show.
    store::Db db = store::get_db(ts_.service().store.db_path);
    store::Stmt s(db, sql);
    json out = json::array();
    // Stepping is what runs the statement, so this also carries out an UPDATE, which gives no
    // rows. The test with broken text in a note relies on that.
    while (s.step()) {
      json row = json::object();
      for (int c = 0; c < s.column_count(); ++c) {
        // The column's value is a variant, and visit turns whichever type it holds into the
        // matching JSON value. Rows are keyed by column name, so two result columns with the same
        // name would end up as one member.
        row[s.column_name(c)] =
            std::visit([](const auto& v) { return json(v); }, s.column_value(c));
      }
      out.push_back(row);
    }
    // A query without rows gives an empty array, not null, so such checks compare with
    // json::array().
    return out;
  }

 private:
  // Must stay declared before client_: members are built in order and destroyed in reverse, so the
  // service exists when the client is made from it and outlives that client.
  TestService ts_{test_support::without_demo_data};
  httplib::Client client_ = ts_.client();
};

// The whole answer of a successful change or deletion. Creating an account is different: it
// answers with the new id.
const json OK = R"({"ok": true})"_json;

// Builds one entry of a 422 answer's detail list. For example, where "body" and member "date" give
// a loc of ["body", "date"].
json problem(const char* where, const char* member, const char* msg, const char* type) {
  return {{"loc", {where, member}}, {"msg", msg}, {"type", type}};
}

// The complete detail for one negative number. Even a single problem comes as a list, hence the
// array around it; zero is not covered by this message.
json negative(const char* member) {
  return json::array(
      {problem("body", member, "must not be negative", "value_error.number.not_ge")});
}

// The complete detail for one refused date, again a list of one. A row that expects several
// problems takes the bare entry out with [0].
json bad_date(const char* member) {
  return json::array(
      {problem("body", member, "invalid date, expected YYYY-MM-DD", "value_error.date")});
}

// Accounts 1 investment, 2 bank, 3 debt; holding 1 in account 1.
void seed(Api& api) {
  // The ids come from the order of these three posts in empty tables, so moving or adding one
  // changes what /api/accounts/2 means in the tests. A failed ASSERT leaves this function, not the
  // test that called it.
  ASSERT_EQ(api.post("/api/accounts", R"({"name": "ISA", "category": "investment"})").status, 200);
  ASSERT_EQ(api.post("/api/accounts", R"({"name": "Current", "category": "bank"})").status, 200);
  ASSERT_EQ(api.post("/api/accounts", R"({"name": "Loan", "category": "debt"})").status, 200);
  // The entered value of 900 differs from the cost, 80 x 10 = 800, so a mix-up of the two would
  // show.
  ASSERT_EQ(api.post("/api/accounts/1/holdings", R"({"symbol": "VWRL", "avg_price": 80,
                                                     "units": 10, "current_value": 900})")
                .status,
            200);
}

// Runs a table of refused requests against one seeded service, checks each answer in full, and at
// the end compares the data with its state before the first request.
TEST(AccountRoutes, RefusalsAnswerTheirStatusAndDetailAndChangeNothing) {
  Api api;
  seed(api);
  // Both snapshots must be taken after seeding and before the first refused request; the
  // comparison at the end depends on it.
  json accounts_before = api.get("/api/accounts").body;
  json holdings_before = api.rows("SELECT * FROM holdings");

  // Shared by the category rows and by the loop below, which recognises this text to know that the
  // answer must name the member "category".
  const char* category_msg =
      "category must be one of ['investment', 'pension', 'bank', 'house', 'debt', 'other']";
  // One refused request and its answer. The type of detail selects the check: null for a loose
  // one, a string for a refusal by the domain or the file fallback, an array for problems in the
  // body or path.
  struct Row {
    const char* name;
    const char* method;
    const char* path;
    // Sent exactly as written, which lets rows hold broken JSON or no text at all.
    const char* body;
    int status;
    json detail;  // null: only the status and an array detail are checked
  } rows[] = {
      // Category rules and existence, each with its own message.
      {"category with a capital letter", "POST", "/api/accounts",
       R"({"name": "A", "category": "Bank"})", 400, category_msg},
      {"unknown category", "POST", "/api/accounts", R"({"name": "A", "category": "crypto"})", 400,
       category_msg},
      {"terms on a bank account", "POST", "/api/accounts/2/terms", "{}", 400,
       "interest terms only apply to debt accounts"},
      {"terms on a missing account", "POST", "/api/accounts/99/terms", "{}", 404,
       "account not found"},
      {"liquidity on a missing account", "POST", "/api/accounts/99/liquidity",
       R"({"liquid": false})", 404, "account not found"},
      {"cash flow on a missing account", "POST", "/api/accounts/99/cashflow",
       R"({"date": "2024-01-01", "amount": -100})", 404, "account not found"},
      {"valuation on an investment account", "POST", "/api/accounts/1/valuation",
       R"({"date": "2024-01-01", "value": 100})", 400,
       "investment accounts are valued per-holding - update each holding's value instead"},
      {"valuation on a missing account", "POST", "/api/accounts/99/valuation",
       R"({"date": "2024-01-01", "value": 100})", 404, "account not found"},
      {"holding in a bank account", "POST", "/api/accounts/2/holdings",
       R"({"avg_price": 1, "units": 1})", 400, "holdings can only be added to investment accounts"},
      {"holding in a missing account", "POST", "/api/accounts/99/holdings",
       R"({"avg_price": 1, "units": 1})", 404, "account not found"},
      {"update of a missing holding", "PUT", "/api/holdings/99", R"({"avg_price": 1, "units": 1})",
       404, "holding not found"},

      // The body is read before any check: 422 even when the record is missing.
      {"invalid body on a missing account", "POST", "/api/accounts/99/liquidity", "{}", 422,
       json::array({problem("body", "liquid", "field required", "value_error.missing")})},
      {"bad date on a missing account", "POST", "/api/accounts/99/cashflow",
       R"({"date": "2024-02-30", "amount": 1})", 422, bad_date("date")},
      {"invalid body on a missing holding", "PUT", "/api/holdings/99", R"({"avg_price": 1})", 422,
       json::array({problem("body", "units", "field required", "value_error.missing")})},

      // The reader: invalid JSON, not an object, missing, null, wrong types (strict).
      {"invalid JSON", "POST", "/api/accounts", R"({"name": )", 422, nullptr},
      {"empty body", "POST", "/api/accounts/3/terms", "", 422, nullptr},
      {"body not an object", "POST", "/api/accounts/3/terms", "[]", 422,
       R"([{"loc":["body"],"msg":"value is not a valid dict","type":"type_error.dict"}])"_json},
      {"missing name, null category", "POST", "/api/accounts", R"({"category": null})", 422,
       json::array({problem("body", "name", "field required", "value_error.missing"),
                    problem("body", "category", "none is not an allowed value",
                            "type_error.none.not_allowed")})},
      {"0 is not a boolean", "POST", "/api/accounts/2/liquidity", R"({"liquid": 0})", 422,
       json::array({problem("body", "liquid", "value could not be parsed to a boolean",
                            "type_error.bool")})},
      {"number sent as text", "POST", "/api/accounts/2/cashflow",
       R"({"date": "2024-01-01", "amount": "-100"})", 422,
       json::array({problem("body", "amount", "value is not a valid float", "type_error.float")})},
      {"date sent as a number", "POST", "/api/accounts/2/valuation",
       R"({"date": 20240101, "value": 1})", 422,
       json::array({problem("body", "date", "str type expected", "type_error.str")})},

      // Dates at the door.
      {"day-first date", "POST", "/api/accounts/2/cashflow",
       R"({"date": "05/03/2024", "amount": 1})", 422, bad_date("date")},
      {"empty cash-flow date", "POST", "/api/accounts/2/cashflow", R"({"date": "", "amount": 1})",
       422, bad_date("date")},
      {"no such day", "POST", "/api/accounts/2/valuation", R"({"date": "2023-02-29", "value": 1})",
       422, bad_date("date")},
      {"date with a trailing space", "POST", "/api/accounts/2/valuation",
       R"({"date": "2024-03-05 ", "value": 1})", 422, bad_date("date")},
      {"two-digit year in buy_date", "POST", "/api/accounts/1/holdings",
       R"({"avg_price": 1, "units": 1, "buy_date": "24-03-05"})", 422, bad_date("buy_date")},
      {"timestamp in buy_date", "PUT", "/api/holdings/1",
       R"({"avg_price": 1, "units": 1, "buy_date": "2024-03-05T00:00:00"})", 422,
       bad_date("buy_date")},
      {"reader's problems and the date's together", "POST", "/api/accounts/2/cashflow",
       R"({"date": "2024-1-32"})", 422,
       json::array({problem("body", "amount", "field required", "value_error.missing"),
                    bad_date("date")[0]})},

      // Values that would give plainly wrong figures.
      {"negative monthly payment", "POST", "/api/accounts",
       R"({"name": "Card", "category": "debt", "monthly_payment": -150})", 422,
       negative("monthly_payment")},
      {"negative payment in the terms", "POST", "/api/accounts/3/terms",
       R"({"interest_rate": 0.2, "monthly_payment": -0.01})", 422, negative("monthly_payment")},
      {"negative units added", "POST", "/api/accounts/1/holdings",
       R"({"avg_price": 95.2, "units": -10})", 422, negative("units")},
      {"negative units replaced", "PUT", "/api/holdings/1", R"({"avg_price": 95.2, "units": -1})",
       422, negative("units")},

      // Corrections of single records.
      {"rename of a missing account", "PUT", "/api/accounts/99", R"({"name": "A"})", 404,
       "account not found"},
      {"blank new name", "PUT", "/api/accounts/2", R"({"name": " \t"})", 422,
       json::array(
           {problem("body", "name", "must not be empty", "value_error.any_str.min_length")})},
      {"rename without a name", "PUT", "/api/accounts/2", "{}", 422,
       json::array({problem("body", "name", "field required", "value_error.missing")})},
      {"valuation of a missing account", "PUT", "/api/accounts/99/valuations/1",
       R"({"date": "2024-01-01", "value": 1})", 404, "account not found"},
      {"missing valuation", "PUT", "/api/accounts/2/valuations/99",
       R"({"date": "2024-01-01", "value": 1})", 404, "valuation not found"},
      {"missing cash flow", "PUT", "/api/accounts/2/cashflows/99",
       R"({"date": "2024-01-01", "amount": 1})", 404, "cash flow not found"},
      {"corrected valuation with a bad date", "PUT", "/api/accounts/2/valuations/99",
       R"({"date": "2024-02-30", "value": 1})", 422, bad_date("date")},
      {"text valuation id", "DELETE", "/api/accounts/2/valuations/x", "", 422,
       json::array({problem("path", "valuation_id", "value is not a valid integer",
                            "type_error.integer")})},

      // Path parameters.
      {"text account id", "DELETE", "/api/accounts/abc", "", 422,
       json::array(
           {problem("path", "account_id", "value is not a valid integer", "type_error.integer")})},
      {"fraction holding id", "PUT", "/api/holdings/1.5", R"({"avg_price": 1, "units": 1})", 422,
       json::array(
           {problem("path", "holding_id", "value is not a valid integer", "type_error.integer")})},
      {"text id in history", "GET", "/api/accounts/x/history", "", 422, nullptr},
      {"method the path lacks falls to the files", "GET", "/api/holdings/1", "", 404, "Not Found"},
  };
  // The rows share one service and run in order. As none of them may change anything, no row
  // depends on those before it, and a new row can go anywhere.
  for (const auto& r : rows) {
    // Adds the row's name to a failure, since all rows fail at the same few lines.
    SCOPED_TRACE(r.name);
    Reply reply = api.send(r.method, r.path, r.body);
    EXPECT_EQ(reply.status, r.status);
    if (r.detail.is_null()) {
      // For these rows the exact wording is left open: broken JSON, an empty body and the text id
      // in the history path only have to give a list.
      EXPECT_TRUE(reply.body["detail"].is_array()) << reply.body;
    } else if (r.detail.is_string() && r.detail != "Not Found") {
      // A refusal of the domain names its kind, and the member at fault when there is one.
      json field = r.detail == category_msg ? json("category") : json(nullptr);
      // String details in the table come with 404 or 400, which map to "not_found" and "invalid".
      // A missing account thus expects detail "account not found", kind "not_found" and field
      // null, while an unknown category expects kind "invalid" and field "category".
      EXPECT_EQ(reply.body, json({{"detail", r.detail},
                                  {"kind", r.status == 404 ? "not_found" : "invalid"},
                                  {"field", field}}));
    } else {
      // Problem lists and the file fallback's "Not Found" carry detail alone; an extra kind or
      // field would fail here. Lists are compared in order, so the reader's missing "amount" must
      // come before the bad date.
      EXPECT_EQ(reply.body, json({{"detail", r.detail}}));
    }
  }
  // Catches a request that was refused but still wrote something, such as a rename or a change of
  // terms.
  EXPECT_EQ(api.get("/api/accounts").body, accounts_before);
  EXPECT_EQ(api.rows("SELECT * FROM holdings"), holdings_before);
  // Seeding adds no cash flows or valuations, so both tables must still be empty. Several refused
  // rows name account 2, which exists, so a write made before the check would leave a row here.
  EXPECT_EQ(api.rows("SELECT * FROM cashflows"), json::array());
  EXPECT_EQ(api.rows("SELECT * FROM valuations"), json::array());
}

// Corrects and removes single records by id, and checks that a record cannot be reached through
// another account's path.
TEST(AccountRoutes, SingleValuationsAndCashFlowsAreCorrectedAndDeleted) {
  Api api;
  seed(api);
  ASSERT_EQ(
      api.post("/api/accounts/2/valuation", R"({"date": "2024-01-31", "value": 2450.5})").status,
      200);
  ASSERT_EQ(api.post("/api/accounts/2/cashflow", R"({"date": "2024-02-01", "amount": 300})").status,
            200);
  // This is valuation 2, since ids run on across accounts. It belongs to account 3 and serves
  // below as the record that account 2 must not reach.
  ASSERT_EQ(api.post("/api/accounts/3/valuation", R"({"date": "2024-01-31", "value": 900})").status,
            200);

  EXPECT_EQ(api.put("/api/accounts/2", R"({"name": "Joint current"})").body, OK);
  // Changes both members at once and gives the month as one digit: "2024-1-30" has to come back as
  // "2024-01-30".
  EXPECT_EQ(
      api.put("/api/accounts/2/valuations/1", R"({"date": "2024-1-30", "value": 2540.5})").body,
      OK);
  // Starts from a flow of 300 without a note, so the amount, its sign, the date and the note all
  // have to change.
  EXPECT_EQ(api.put("/api/accounts/2/cashflows/1",
                    R"({"date": "2024-02-02", "amount": -300, "units": null, "note": "salary"})")
                .body,
            OK);
  // The ids are still 1 and each list has one entry: a correction rewrites the row and does not
  // add a second.
  EXPECT_EQ(api.get("/api/accounts/2/history").body, R"({
      "cashflows": [{"id": 1, "date": "2024-02-02", "amount": -300.0, "units": null,
                     "note": "salary"}],
      "valuations": [{"id": 1, "date": "2024-01-30", "value": 2540.5}]})"_json);
  EXPECT_EQ(api.rows("SELECT name FROM accounts WHERE id = 2"),
            R"([{"name": "Joint current"}])"_json);

  // A row is changed and deleted only through its own account.
  EXPECT_EQ(api.put("/api/accounts/2/valuations/2", R"({"date": "2024-01-31", "value": 1})").status,
            404);
  // A deletion through the wrong account answers OK, unlike the 404 for the change above, because
  // deleting what is not there counts as done. The answer therefore proves nothing, and the next
  // line reads the table.
  EXPECT_EQ(api.del("/api/accounts/2/valuations/2").body, OK);
  EXPECT_EQ(api.rows("SELECT value FROM valuations WHERE id = 2"), R"([{"value": 900.0}])"_json);

  EXPECT_EQ(api.del("/api/accounts/2/valuations/1").body, OK);
  EXPECT_EQ(api.del("/api/accounts/2/cashflows/1").body, OK);
  EXPECT_EQ(api.del("/api/accounts/2/cashflows/1").body, OK);  // already gone: no error
  // Nothing is left in account 2, and its history still has both lists, empty, rather than lacking
  // them.
  EXPECT_EQ(api.get("/api/accounts/2/history").body, R"({"cashflows": [], "valuations": []})"_json);
}

// A note changed by hand into bytes that are not UTF-8 still lets the account's history load,
// shown with the replacement character.
TEST(AccountRoutes, HistoryWithTextThatIsNotUtf8StillLoads) {
  Api api;
  seed(api);
  ASSERT_EQ(api.post("/api/accounts/2/cashflow", R"({"date": "2024-02-01", "amount": 300})").status,
            200);
  // Written by SQL because the bytes are not valid text for a JSON request. FF can never occur in
  // UTF-8, while 4F and 4B are "O" and "K"; the cast stores the three bytes as text without
  // checking them.
  api.rows("UPDATE cashflows SET note = CAST(x'ff4f4b' AS TEXT) WHERE id = 1");
  Reply history = api.get("/api/accounts/2/history");
  // By default nlohmann's dump throws on bytes that are not UTF-8, so one bad note could otherwise
  // cost the whole history.
  ASSERT_EQ(history.status, 200) << history.text;
  // The bad byte becomes one replacement character and the two good letters after it survive.
  EXPECT_EQ(history.body["cashflows"][0]["note"], "\uFFFDOK");
}

// Creates accounts with members given, null and missing, checks how the list shows them, then
// changes terms and liquidity.
TEST(AccountRoutes, CreateListAndChangeAccounts) {
  Api api;
  // Gives a value or null for every column a client can set, plus an unknown member, which is
  // ignored and not refused. The spaces around "fixed" must survive.
  Reply created = api.post("/api/accounts", R"({
      "name": "Mortgage", "category": "debt", "ticker": null, "benchmark_ticker": "VWRL.L",
      "notes": " fixed ", "interest_rate": 0.045, "monthly_payment": 1200, "liquid": false,
      "unknown": [1]})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.body, R"({"id": 1})"_json);
  EXPECT_EQ(api.post("/api/accounts", R"({"name": "ISA", "category": "investment"})").body,
            R"({"id": 2})"_json);
  // Combines an explicit null for liquid with an interest rate on a bank account: the rate is
  // stored here, though the terms route refuses accounts that are not debts.
  EXPECT_EQ(api.post("/api/accounts",
                     R"({"name": "Cash", "category": "bank", "liquid": null,
                         "interest_rate": 0.01})")
                .body,
            R"({"id": 3})"_json);
  EXPECT_EQ(
      api.post("/api/accounts", R"({"name": "Flat", "category": "house", "liquid": true})").body,
      R"({"id": 4})"_json);

  // Missing, null and true store 1; false stores 0. Terms are kept for any category.
  Reply list = api.get("/api/accounts");
  EXPECT_EQ(list.status, 200);
  // The list goes by category, not by creation: bank, debt, house, investment puts the ids in the
  // order 3, 1, 4, 2.
  EXPECT_EQ(list.body, R"([
      {"id": 3, "name": "Cash", "category": "bank", "ticker": null, "benchmark_ticker": null,
       "notes": null, "interest_rate": 0.01, "monthly_payment": null, "liquid": 1},
      {"id": 1, "name": "Mortgage", "category": "debt", "ticker": null,
       "benchmark_ticker": "VWRL.L", "notes": " fixed ", "interest_rate": 0.045,
       "monthly_payment": 1200, "liquid": 0},
      {"id": 4, "name": "Flat", "category": "house", "ticker": null, "benchmark_ticker": null,
       "notes": null, "interest_rate": null, "monthly_payment": null, "liquid": 1},
      {"id": 2, "name": "ISA", "category": "investment", "ticker": null,
       "benchmark_ticker": null, "notes": null, "interest_rate": null, "monthly_payment": null,
       "liquid": 1}])"_json);
  // Columns in table order, and `liquid` an integer, not a boolean.
  std::vector<std::string> keys;
  // Parses the raw text again with the type that keeps members in the order sent; in list.body
  // they are already sorted by name, with "benchmark_ticker" first.
  auto in_order = nlohmann::ordered_json::parse(list.text);
  for (const auto& item : in_order[0].items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "category", "ticker", "benchmark_ticker",
                                      "notes", "interest_rate", "monthly_payment", "liquid"}));
  // Entry 1 is the mortgage, created with liquid false. The comparison above would also accept
  // 0.0, because nlohmann compares numbers across types, so the type is checked separately.
  EXPECT_TRUE(list.body[1]["liquid"].is_number_integer());

  // Terms are replaced as a pair: leaving out monthly_payment turns the stored 1200 into NULL
  // instead of keeping it.
  EXPECT_EQ(api.post("/api/accounts/1/terms", R"({"interest_rate": 0.05})").body, OK);
  EXPECT_EQ(api.rows("SELECT interest_rate, monthly_payment FROM accounts WHERE id = 1"),
            R"([{"interest_rate": 0.05, "monthly_payment": null}])"_json);
  EXPECT_EQ(api.post("/api/accounts/1/terms", "{}").body, OK);  // clears both
  EXPECT_EQ(api.rows("SELECT interest_rate, monthly_payment FROM accounts WHERE id = 1"),
            R"([{"interest_rate": null, "monthly_payment": null}])"_json);

  // Flips two accounts in opposite directions, 3 from 1 to 0 and 1 from 0 to 1. The query after it
  // reads all four, so a change that hit the others would show.
  EXPECT_EQ(api.post("/api/accounts/3/liquidity", R"({"liquid": false})").body, OK);
  EXPECT_EQ(api.post("/api/accounts/1/liquidity", R"({"liquid": true})").body, OK);
  EXPECT_EQ(api.rows("SELECT id, liquid FROM accounts ORDER BY id"),
            R"([{"id": 1, "liquid": 1}, {"id": 2, "liquid": 1}, {"id": 3, "liquid": 0},
                {"id": 4, "liquid": 1}])"_json);
}

// Checks both levels of the sort: categories first, then names by their bytes, without regard to
// language or letter case.
TEST(AccountRoutes, ListOrderIsCategoryThenNameInByteOrder) {
  Api api;
  // Created out of order, so neither insertion order nor id could pass for the right answer. Five
  // bank names exercise the second level.
  const char* creations[][2] = {
      {"pension", "Work"}, {"other", "Car"},  {"bank", "zeta"},  {"investment", "ISA"},
      {"bank", "Zed"},     {"house", "Home"}, {"bank", "alpha"}, {"debt", "Card"},
      {"bank", "Alpha"},   {"bank", "Ñandú"},
  };
  for (const auto& [category, name] : creations) {
    // Building the body as JSON and dumping it takes care of quoting and of the accented name.
    json body = {{"name", name}, {"category", category}};
    ASSERT_EQ(api.post("/api/accounts", body.dump()).status, 200);
  }
  // Has to start as an array: on an array, push_back with two strings appends a pair, while on an
  // object it would add a member.
  json seen = json::array();
  for (const auto& a : api.get("/api/accounts").body) seen.push_back({a["category"], a["name"]});
  // By bytes, "A" (41) and "Z" (5A) come before "a" (61) and "z" (7A), and "Ñ" comes last because
  // its UTF-8 form starts with C3. An order that ignores case would put "alpha" before "Zed".
  EXPECT_EQ(seen, R"([["bank", "Alpha"], ["bank", "Zed"], ["bank", "alpha"], ["bank", "zeta"],
                      ["bank", "Ñandú"], ["debt", "Card"], ["house", "Home"],
                      ["investment", "ISA"], ["other", "Car"], ["pension", "Work"]])"_json);
}

// Adds flows and valuations with the later date first, then checks that history sorts them by date
// and keeps accounts apart.
TEST(AccountRoutes, CashFlowsValuationsAndHistory) {
  Api api;
  seed(api);
  // History sorts by date as text, which is by day since dates are stored in full form.
  EXPECT_EQ(api.post("/api/accounts/2/cashflow",
                     R"({"date": "2024-06-01", "amount": -500, "units": 2.5, "note": "top-up"})")
                .body,
            OK);
  // Posted second but dated earlier, so id 2 has to come before id 1 in the history. It also
  // leaves out units and note, which come back as null.
  EXPECT_EQ(api.post("/api/accounts/2/cashflow", R"({"date": "2023-01-15", "amount": -1000})").body,
            OK);
  EXPECT_EQ(
      api.post("/api/accounts/2/valuation", R"({"date": "2024-12-31", "value": 1650.5})").body, OK);
  // The same reversal for valuations: id 2, from 2023, goes ahead of id 1, from 2024.
  EXPECT_EQ(api.post("/api/accounts/2/valuation", R"({"date": "2023-12-31", "value": 1100})").body,
            OK);
  // A cash flow is allowed on an investment account; one-digit month and day are stored in full.
  EXPECT_EQ(api.post("/api/accounts/1/cashflow", R"({"date": "2024-3-5", "amount": -10})").body,
            OK);

  Reply history = api.get("/api/accounts/2/history");
  EXPECT_EQ(history.status, 200);
  EXPECT_EQ(history.body, R"({
      "cashflows": [
        {"id": 2, "date": "2023-01-15", "amount": -1000, "units": null, "note": null},
        {"id": 1, "date": "2024-06-01", "amount": -500, "units": 2.5, "note": "top-up"}],
      "valuations": [
        {"id": 2, "date": "2023-12-31", "value": 1100},
        {"id": 1, "date": "2024-12-31", "value": 1650.5}]})"_json);
  // Id 3 shows that flows of all accounts share one numbering; the two flows of account 2 must not
  // appear here.
  EXPECT_EQ(api.get("/api/accounts/1/history").body, R"({
      "cashflows": [{"id": 3, "date": "2024-03-05", "amount": -10, "units": null, "note": null}],
      "valuations": []})"_json);
  // Reading the history of an account that does not exist gives empty lists, where writes to it
  // answer 404.
  EXPECT_EQ(api.get("/api/accounts/42/history").body,
            R"({"cashflows": [], "valuations": []})"_json);
}

// Follows short dates through each route that stores one, up to the summary, whose current value
// depends on the text order of dates.
TEST(AccountRoutes, ShortDatesAreStoredInFullSoTheLatestValuationIsTheLast) {
  Api api;
  seed(api);
  // As text "2024-9-01" sorts after "2024-12-01": stored as typed, September would be the
  // account's last valuation.
  ASSERT_EQ(api.post("/api/accounts/2/valuation", R"({"date": "2024-12-01", "value": 200})").body,
            OK);
  // Posted after December, so it has the higher id: taking the newest row instead of the newest
  // date would also pick the wrong value.
  ASSERT_EQ(api.post("/api/accounts/2/valuation", R"({"date": "2024-9-01", "value": 100})").body,
            OK);
  ASSERT_EQ(api.post("/api/accounts/2/cashflow", R"({"date": "2024-9-1", "amount": -90})").body,
            OK);
  // A holding's buy_date goes through another route and table, and has to be padded there too.
  ASSERT_EQ(
      api.put("/api/holdings/1", R"({"avg_price": 1, "units": 1, "buy_date": "2024-2-9"})").body,
      OK);
  EXPECT_EQ(api.get("/api/accounts/2/history").body, R"({
      "cashflows": [{"id": 1, "date": "2024-09-01", "amount": -90, "units": null, "note": null}],
      "valuations": [{"id": 2, "date": "2024-09-01", "value": 100},
                     {"id": 1, "date": "2024-12-01", "value": 200}]})"_json);
  EXPECT_EQ(api.rows("SELECT buy_date FROM holdings"), R"([{"buy_date": "2024-02-09"}])"_json);

  // The summary is where a wrong order would do harm, as a wrong balance rather than a wrong list.
  Reply summary = api.get("/api/summary");
  ASSERT_EQ(summary.status, 200) << summary.text;
  const json& bank = summary.body["accounts"][0];
  // Stops the test if entry 0 is not the bank account, since the checks below would then be about
  // another one.
  ASSERT_EQ(bank["name"], "Current");
  // December's 200, not September's 100, although September was entered last.
  EXPECT_EQ(bank["current_value"], 200.0);
  EXPECT_EQ(bank["last_updated"], "2024-12-01");
}

// Covers a holding's life: added with few or many members, replaced as a whole, and deleted twice.
TEST(AccountRoutes, HoldingsAreAddedReplacedAndDeleted) {
  Api api;
  seed(api);  // holding 1: VWRL, 80 x 10, hand-entered value 900
  // A holding without a symbol is accepted. So is an empty buy_date, although an empty date on a
  // cash flow is refused.
  EXPECT_EQ(api.post("/api/accounts/1/holdings", R"({
      "symbol": null, "name": "Private fund", "avg_price": 1.5, "units": 100,
      "buy_date": "", "manual_growth_rate": 0.04})")
                .body,
            OK);
  EXPECT_EQ(api.post("/api/accounts/1/holdings",
                     R"({"symbol": "AAPL", "avg_price": 150, "units": 2, "buy_date": "2021-1-4"})")
                .body,
            OK);
  // Reads all columns, so the expected rows below must be extended whenever the table gains one.
  const char* read = "SELECT * FROM holdings ORDER BY id";
  // The empty buy_date of holding 2 is stored as an empty string, while the one missing from
  // holding 1 is NULL. The short date of holding 3 is padded.
  EXPECT_EQ(api.rows(read), R"([
      {"id": 1, "account_id": 1, "symbol": "VWRL", "name": null, "avg_price": 80, "units": 10,
       "buy_date": null, "manual_growth_rate": null, "current_value": 900},
      {"id": 2, "account_id": 1, "symbol": null, "name": "Private fund", "avg_price": 1.5,
       "units": 100, "buy_date": "", "manual_growth_rate": 0.04, "current_value": null},
      {"id": 3, "account_id": 1, "symbol": "AAPL", "name": null, "avg_price": 150, "units": 2,
       "buy_date": "2021-01-04", "manual_growth_rate": null, "current_value": null}])"_json);

  // A replacement without current_value clears the hand-entered value; members it lacks
  // become NULL, and the holding stays in its account.
  EXPECT_EQ(api.put("/api/holdings/1",
                    R"({"symbol": "VWRL.L", "avg_price": 82, "units": 12, "buy_date": null,
                        "account_id": 2})")
                .body,
            OK);
  EXPECT_EQ(api.rows("SELECT * FROM holdings WHERE id = 1"), R"([
      {"id": 1, "account_id": 1, "symbol": "VWRL.L", "name": null, "avg_price": 82, "units": 12,
       "buy_date": null, "manual_growth_rate": null, "current_value": null}])"_json);

  EXPECT_EQ(api.del("/api/holdings/2").body, OK);
  EXPECT_EQ(api.del("/api/holdings/2").body, OK);  // already gone: still a success
  // Holdings 1 and 3 keep their ids, and the repeated deletion has removed nothing else.
  EXPECT_EQ(api.rows("SELECT id FROM holdings ORDER BY id"), R"([{"id": 1}, {"id": 3}])"_json);
}

// Deletes two of three accounts that have rows of their own and checks that exactly those rows go
// with them.
TEST(AccountRoutes, DeletingAnAccountTakesItsRowsAlong) {
  Api api;
  seed(api);
  // With the seeded holding, account 1 now has rows in two tables, and the posts below give
  // account 2 rows in two. The valuation of account 3 is the control that must survive.
  ASSERT_EQ(api.post("/api/accounts/1/cashflow", R"({"date": "2024-01-01", "amount": -1})").status,
            200);
  ASSERT_EQ(api.post("/api/accounts/2/cashflow", R"({"date": "2024-01-01", "amount": -2})").status,
            200);
  ASSERT_EQ(api.post("/api/accounts/2/valuation", R"({"date": "2024-01-01", "value": 2})").status,
            200);
  ASSERT_EQ(api.post("/api/accounts/3/valuation", R"({"date": "2024-01-01", "value": 3})").status,
            200);

  EXPECT_EQ(api.del("/api/accounts/1").body, OK);
  EXPECT_EQ(api.del("/api/accounts/2").body, OK);
  EXPECT_EQ(api.del("/api/accounts/2").body, OK);   // already gone
  EXPECT_EQ(api.del("/api/accounts/77").body, OK);  // never existed

  EXPECT_EQ(api.rows("SELECT id FROM accounts"), R"([{"id": 3}])"_json);
  // Holding 1 was in account 1. Reading the tables matters here: a row left behind by a deleted
  // account would not show in the account list.
  EXPECT_EQ(api.rows("SELECT id FROM holdings"), json::array());
  EXPECT_EQ(api.rows("SELECT id FROM cashflows"), json::array());
  // Both accounts 2 and 3 had a valuation, so this tells a deletion limited to one account from
  // one that empties the table.
  EXPECT_EQ(api.rows("SELECT account_id, value FROM valuations"),
            R"([{"account_id": 3, "value": 3}])"_json);
  // A write that names a deleted account is refused like any missing account.
  EXPECT_EQ(api.post("/api/accounts/1/holdings", R"({"avg_price": 1, "units": 1})").status, 404);
}

}  // namespace
