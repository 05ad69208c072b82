/*
 * Posts CSV files to the upload and preview routes of a running service and checks the status, the
 * exact answer and what the holdings table then contains. A typical test starts its own
 * TestService, puts accounts straight into the database with add_account, sends a file through
 * upload or post_csv and reads the table back with holdings. Answers are compared as text, member
 * order included, with compact bringing the expected JSON into the same form. Two rules run
 * through the tests: a preview writes nothing, and a refused file stores nothing. The last group
 * generates large files to reach the limits on holdings and messages.
 */
#include "app/csv_routes.h"

#include <gtest/gtest.h>

#include "finance_lib/portfolio/csv_import.h"
#include "finance_lib/store/db.h"
#include "tests/support/test_service.h"

namespace {

using test_support::TestService;
using Strings = std::vector<std::string>;

// The JSON text in member order, as the server writes it.
std::string compact(const char* json) { return nlohmann::ordered_json::parse(json).dump(); }

// Writes to the service's database file directly, so a test can set up an account without relying
// on the accounts API. The id has to be asked of the same connection that ran the insert, since
// SQLite keeps the last row id per connection.
std::int64_t add_account(TestService& ts, const char* name, const char* category) {
  store::Db db = store::get_db(ts.service().store.db_path);
  store::Stmt insert(db, "INSERT INTO accounts (name, category) VALUES (?, ?)");
  insert.bind(1, name).bind(2, category);
  insert.run();
  return db.last_insert_rowid();
}

// Every stored holding as "account|symbol|name|avg_price|units|buy_date|current_value|growth".
Strings holdings(TestService& ts) {
  store::Db db = store::get_db(ts.service().store.db_path);
  // Ordering by id gives the rows in the order they were added, which the expected lists rely on.
  store::Stmt q(db,
                "SELECT account_id, symbol, name, avg_price, units, buy_date, current_value, "
                "manual_growth_rate FROM holdings ORDER BY id");
  Strings out;
  while (q.step()) {
    std::string row;
    for (int c = 0; c < 8; ++c) {
      // The variant holds one type at a time, so at most one of the four tests below adds text for
      // a column.
      auto v = q.column_value(c);
      if (c) row += "|";
      if (std::holds_alternative<std::nullptr_t>(v)) row += "NULL";
      if (auto* i = std::get_if<std::int64_t>(&v)) row += std::to_string(*i);
      // Dumped as JSON so that a double keeps a short form with its decimal point: 10.0 gives
      // "10.0", where std::to_string would give "10.000000". An integer would show as "10", so the
      // expected rows also pin the type stored.
      if (auto* d = std::get_if<double>(&v)) row += nlohmann::json(*d).dump();
      if (auto* s = std::get_if<std::string>(&v)) row += *s;
    }
    out.push_back(row);
  }
  return out;
}

// `account` is a text so that a test can put something other than a number in the path, and
// `field` can be changed to send a form that has no "file" part.
httplib::Result upload(TestService& ts, const std::string& account, const std::string& content,
                       const char* field = "file") {
  auto c = ts.client();
  httplib::MultipartFormDataItems items = {{field, content, "export.csv", "text/csv"}};
  return c.Post("/api/accounts/" + account + "/holdings/import", items);
}

// A POST of the file (and the chosen columns, when given) to `route` under the account.
httplib::Result post_csv(TestService& ts, const std::string& account, const char* route,
                         const std::string& content, const char* columns = nullptr) {
  auto c = ts.client();
  httplib::MultipartFormDataItems items = {{"file", content, "export.csv", "text/csv"}};
  // An empty file name and content type make this a plain form field rather than a second file.
  // With nullptr the field is left out altogether, and the service has to find the columns by
  // itself.
  if (columns) items.push_back({"columns", columns, "", ""});
  return c.Post("/api/accounts/" + account + route, items);
}

constexpr const char* PREVIEW = "/holdings/csv/preview";
constexpr const char* IMPORT = "/holdings/import";

// Compares two pairs of paths with each other rather than with a fixed answer, so it holds
// whatever the answers are; their content is checked in the tests below. The same file goes to
// both paths of a pair, which shows that neither upload replaces what the other stored.
TEST(ImportHoldingsCsv, TheCsvPathsAnswerAsTheFirstOnes) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  auto bank = std::to_string(add_account(ts, "Current", "bank"));
  const std::string csv = "Ticker,Quantity,Average Price\nAAPL,10,100\n";
  struct Row {
    const char* name;
    const char* first;
    const char* under_csv;
  } rows[] = {
      {"preview", PREVIEW, "/csv/preview"},
      {"upload", IMPORT, "/csv/upload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An investment account, a bank account and an id that no account has, so that the refusals
    // are compared as well as the success.
    for (const std::string& account : {id, bank, std::string("999")}) {
      SCOPED_TRACE(account);
      auto first = post_csv(ts, account, row.first, csv);
      auto under_csv = post_csv(ts, account, row.under_csv, csv);
      ASSERT_TRUE(first);
      ASSERT_TRUE(under_csv);
      EXPECT_EQ(under_csv->status, first->status);
      EXPECT_EQ(under_csv->body, first->body);
    }
  }
  // Each upload added the file's one holding; the previews added nothing.
  EXPECT_EQ(holdings(ts).size(), 2u);
}

// Follows one file from upload to table. The quoted "1,234.50" loses its thousands comma,
// 01/02/2023 is read day first and becomes 2023-02-01, and the pound sign before 15000 is dropped.
// Empty cells are stored as NULL. The header counts as row 1, so the line without symbol or name
// is reported as row 4, and it doesn't stop the two good ones from being imported.
TEST(ImportHoldingsCsv, HoldingsTableIsAddedToTheAccount) {
  TestService ts(test_support::without_demo_data);
  auto id = add_account(ts, "ISA", "investment");
  // The literal is broken after the pound sign on purpose: a hex escape takes every hex digit that
  // follows, so \xA3 directly before 15000 would be read as one oversized escape.
  const std::string csv =
      "Ticker,Name,Quantity,Average Price,Purchase Date,Market Value\r\n"
      "AAPL,Apple,10,\"1,234.50\",01/02/2023,\xC2\xA3"
      "15000\r\n"
      "VOD,Vodafone,100,0.75,,\r\n"
      ",,1,1,,\r\n";
  auto res = upload(ts, std::to_string(id), csv);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res->body, compact(R"({"imported": 2,
      "errors": ["Row 4: no symbol or name — skipped."],
      "matched_columns": {"symbol": "Ticker", "name": "Name", "units": "Quantity",
                          "avg_price": "Average Price", "buy_date": "Purchase Date",
                          "current_value": "Market Value"},
      "readings": {"dates": "day_first", "decimal_comma": false}})"));
  std::string a = std::to_string(id);
  EXPECT_EQ(holdings(ts), (Strings{a + "|AAPL|Apple|1234.5|10.0|2023-02-01|15000.0|NULL",
                                   a + "|VOD|Vodafone|0.75|100.0|NULL|NULL|NULL"}));

  // Uploading again adds the rows again; what was there stays.
  auto again = upload(ts, std::to_string(id), csv);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(holdings(ts).size(), 4u);
}

// Pins the order of the checks too. A request without its file is answered with 422 even when the
// account doesn't exist, so the form is looked at before the account, and a bad id and a missing
// file are reported together, the path first.
TEST(ImportHoldingsCsv, RefusalsChangeNothing) {
  TestService ts(test_support::without_demo_data);
  auto bank = add_account(ts, "Current", "bank");
  const std::string csv = "Ticker,Price,Units\nA,1,2\n";
  struct Row {
    const char* name;
    std::string account;
    const char* field;
    int status;
    const char* body;
  } rows[] = {
      {"not an investment account", std::to_string(bank), "file", 400,
       R"({"detail": "CSV import only applies to investment accounts", "kind": "invalid",
           "field": null})"},
      {"no such account", "999", "file", 404,
       R"({"detail": "account not found", "kind": "not_found", "field": null})"},
      {"no file field, even for a missing account", "999", "upload", 422,
       R"({"detail": [{"loc": ["body", "file"], "msg": "field required",
                       "type": "value_error.missing"}]})"},
      {"account id not an integer", "abc", "file", 422,
       R"({"detail": [{"loc": ["path", "account_id"], "msg": "value is not a valid integer",
                       "type": "type_error.integer"}]})"},
      {"both problems in one answer", "abc", "upload", 422,
       R"({"detail": [{"loc": ["path", "account_id"], "msg": "value is not a valid integer",
                       "type": "type_error.integer"},
                      {"loc": ["body", "file"], "msg": "field required",
                       "type": "value_error.missing"}]})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = upload(ts, row.account, csv, row.field);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->body, compact(row.body));
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
  // Checked once after all the rows: none of them may have left a holding behind.
  EXPECT_EQ(holdings(ts), Strings{});
}

// A file from which nothing can be taken is still answered with 200: `imported` is 0 and `errors`
// says why. All the rows go into the same account, so the final comparison sees their holdings one
// after another.
TEST(ImportHoldingsCsv, EncodingsAndEmptyFiles) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  // If the byte-order mark stayed, it would be part of the first header and "Ticker" would not
  // match. In the Latin-1 row, \xE9 followed by a plain letter is not valid UTF-8, which is what
  // tells the two encodings apart. In the last row "Units" is recognised but "Avg. Price (GBP)" is
  // not, so there is no price column to work with.
  struct Row {
    const char* name;
    std::string bytes;
    const char* answer;
  } rows[] = {
      {"byte-order mark is dropped", "\xEF\xBB\xBFTicker,Price,Units\nBOM,1,2\n",
       R"({"imported": 1, "errors": [],
           "matched_columns": {"symbol": "Ticker", "avg_price": "Price", "units": "Units"},
           "readings": {"dates": "day_first", "decimal_comma": false}})"},
      {"one byte that is not UTF-8 makes the whole file Latin-1",
       "Ticker,Name,Price,Units\nL1,Soci\xE9t\xE9 G\xE9n\xE9rale \xA3,1,2\n",
       R"({"imported": 1, "errors": [],
           "matched_columns": {"symbol": "Ticker", "name": "Name", "avg_price": "Price",
                               "units": "Units"},
           "readings": {"dates": "day_first", "decimal_comma": false}})"},
      {"UTF-8 stays UTF-8", "Ticker,Name,Price,Units\nU8,Soci\xC3\xA9t\xC3\xA9,1,2\n",
       R"({"imported": 1, "errors": [],
           "matched_columns": {"symbol": "Ticker", "name": "Name", "avg_price": "Price",
                               "units": "Units"},
           "readings": {"dates": "day_first", "decimal_comma": false}})"},
      {"empty file", "",
       R"({"imported": 0, "errors": ["No header row found in file."], "matched_columns": {},
           "readings": {"dates": "day_first", "decimal_comma": false}})"},
      {"missing columns", "Symbol,Avg. Price (GBP),Units\nA,1,2\n",
       R"({"imported": 0,
           "errors": ["Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns found: Symbol, Avg. Price (GBP), Units"],
           "matched_columns": {"symbol": "Symbol", "units": "Units"},
           "readings": {"dates": "day_first", "decimal_comma": false}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = upload(ts, id, row.bytes);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, compact(row.answer));
  }
  // The Latin-1 text is stored as UTF-8: the single byte \xE9 has become \xC3\xA9 and \xA3 has
  // become \xC2\xA3. The empty file and the one with missing columns add nothing to the list.
  EXPECT_EQ(holdings(ts), (Strings{id + "|BOM|NULL|1.0|2.0|NULL|NULL|NULL",
                                   id + "|L1|Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale "
                                        "\xC2\xA3|1.0|2.0|NULL|NULL|NULL",
                                   id + "|U8|Soci\xC3\xA9t\xC3\xA9|1.0|2.0|NULL|NULL|NULL"}));
}

// The trades give ABC 10 units at 100 and 5 at 60, a cost of 1,300 for 15 units. The dividend row
// shows 20 held at a time when only 10 had been bought; with the 5 bought later that makes 25
// units, and 1,300 / 25 = 52. The date kept is that of the first buy. XYZ nets to zero, so it is
// mentioned in the messages but not stored.
TEST(ImportHoldingsCsv, LedgerIsNettedIntoPositions) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "GIA", "investment"));
  auto res = upload(ts, id,
                    "Date,Category,Buy/Sell,Ticker,Quantity,Price per share in account currency,"
                    "Dividend eligible quantity\n"
                    "2021-01-10,Trade,BUY,ABC,10,100,\n"
                    "2022-06-01,Dividend,,ABC,,0.12,20\n"
                    "2022-07-01,Trade,BUY,ABC,5,60,\n"
                    "2022-07-02,Trade,BUY,XYZ,1,1,\n"
                    "2022-07-03,Trade,SELL,XYZ,1,1,\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, compact(R"({"imported": 1,
      "errors": ["ABC: order history implied 15.0000 units but dividend records show 20.0000 held as of 2022-06-01 - likely a stock split happened, so units were corrected to 25.0000 using the dividend figure. Double-check this one against your broker.",
                 "XYZ: fully sold (no remaining position) — skipped."],
      "matched_columns": {"direction": "Buy/Sell", "date": "Date", "ticker": "Ticker",
                          "quantity": "Quantity", "price": "Price per share in account currency",
                          "row_type": "Category", "dividend_quantity": "Dividend eligible quantity"},
      "readings": {"dates": "day_first", "decimal_comma": false}})"));
  EXPECT_EQ(holdings(ts), Strings{id + "|ABC|NULL|52.0|25.0|2021-01-10|NULL|NULL"});
}

// With conversion on, a ledger's trades in other currencies are stored at their price in the
// display currency, in the upload and in its preview; with it off, as written.
TEST(ImportHoldingsCsv, LedgerPricesFollowTheConversionSetting) {
  // 200.00 USD at a rate of 1.25 is 160.00 GBP a share. The total, 1,601.00 for 10 shares, would
  // give 160.10, so the expected 160.0 shows that the price comes from the rate and not from the
  // total.
  const std::string ledger =
      "Action,Time,Ticker,No. of shares,Price / share,Currency (Price / share),Exchange rate,"
      "Total,Currency (Total)\n"
      "Market buy,2024-01-02 10:00:00,AAPL,10,200.00,USD,1.25,1601.00,GBP\n";
  // Each pass has a service of its own, so neither the setting nor the holding of the first
  // reaches the second. The setting is saved before any file is sent, and the preview is asked for
  // before the upload so that both are seen to follow it.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "conversion on" : "conversion off");
    TestService ts(test_support::without_demo_data);
    auto c = ts.client();
    ASSERT_EQ(c.Post("/api/settings/convert_currency",
                     on ? R"({"value": "true"})" : R"({"value": "false"})", "application/json")
                  ->status,
              200);
    auto id = std::to_string(add_account(ts, "ISA", "investment"));
    auto preview = post_csv(ts, id, "/holdings/csv/preview", ledger);
    ASSERT_TRUE(preview);
    EXPECT_EQ(nlohmann::json::parse(preview->body)["holdings"][0]["avg_price"], on ? 160.0 : 200.0);
    auto res = upload(ts, id, ledger);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(holdings(ts), Strings{id + (on ? "|AAPL|NULL|160.0|10.0|2024-01-02|NULL|NULL"
                                             : "|AAPL|NULL|200.0|10.0|2024-01-02|NULL|NULL")});
  }
}

// The first row is good and the second is refused by the database itself, after the file has been
// read without trouble. An empty table afterwards shows that the first row was not kept on its
// own. The answer is 500 because the failure is not the sender's.
TEST(ImportHoldingsCsv, AFailurePartWayStoresNothing) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  {
    store::Db db = store::get_db(ts.service().store.db_path);
    // A trigger made this way belongs to the database file and not to this connection, so it also
    // acts on the inserts the service makes.
    db.exec(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON holdings WHEN NEW.symbol = 'BOOM' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  auto res = upload(ts, id, "Ticker,Price,Units,Value\nFIRST,1,2,3\nBOOM,1,2,3\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(holdings(ts), Strings{});
}

TEST(ImportHoldingsCsv, OversizedBodyGetsAJsonDetail) {
  // Request bodies are capped; httplib refuses larger ones before any route runs.
  TestService ts([](app::ServiceOptions& o) { o.max_request_bytes = 1024; });
  auto c = ts.client();
  httplib::MultipartFormDataItems items = {{"file", std::string(4096, 'x'), "big.csv", "text/csv"}};
  auto res = c.Post("/api/accounts/1/holdings/import", items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  // Only `detail` is present here, without the `kind` and `field` that the route's own refusals
  // carry. No account is needed in this test, since the request never gets as far as looking for
  // one.
  EXPECT_EQ(res->body, R"({"detail":"request body too large"})");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
}

// The two buys cost 4,000 and 3,800 for 20 shares, an average of 390; selling 5 leaves 15 at the
// same average, and neither the fee nor the dividend changes it. 12/26/2024 can only be month
// first, and that reading is applied to the whole file, so 02/05/2024 is 5 February. It is the
// earliest buy although it is listed second, and so becomes the buy date.
TEST(PreviewHoldingsCsv, AnswersWhatTheUploadWouldGiveAndWritesNothing) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "Brokerage", "investment"));
  // A US brokerage's history: dates month first, dollar amounts, a note after the date.
  const std::string csv =
      "Date,Action,Symbol,Description,Quantity,Price,Fees & Comm,Amount\n"
      "03/04/2024,Buy,MSFT,MICROSOFT CORP,10,$400.00,,\"-$4,000.00\"\n"
      "02/05/2024,Buy,MSFT,MICROSOFT CORP,10,$380.00,,\"-$3,800.00\"\n"
      "12/26/2024 as of 12/24/2024,Sell,MSFT,MICROSOFT CORP,5,$430.00,$0.05,\"$2,149.95\"\n"
      "12/31/2024,Qualified Dividend,MSFT,MICROSOFT CORP,,,,$12.45\n";
  auto res = post_csv(ts, id, PREVIEW, csv);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res->body, compact(R"({
      "holdings": [{"symbol": "MSFT", "name": "MICROSOFT CORP", "avg_price": 390.0,
                    "units": 15.0, "buy_date": "2024-02-05", "current_value": null}],
      "errors": [],
      "matched_columns": {"direction": "Action", "date": "Date", "ticker": "Symbol",
                          "title": "Description", "quantity": "Quantity", "price": "Price",
                          "row_type": "Action"},
      "readings": {"dates": "month_first", "decimal_comma": false},
      "columns": ["Date", "Action", "Symbol", "Description", "Quantity", "Price",
                  "Fees & Comm", "Amount"]})"));
  EXPECT_EQ(holdings(ts), Strings{});

  // Confirming runs the upload, which gives the same holdings.
  auto imported = post_csv(ts, id, IMPORT, csv);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->body, compact(R"({"imported": 1, "errors": [],
      "matched_columns": {"direction": "Action", "date": "Date", "ticker": "Symbol",
                          "title": "Description", "quantity": "Quantity", "price": "Price",
                          "row_type": "Action"},
      "readings": {"dates": "month_first", "decimal_comma": false}})"));
  EXPECT_EQ(holdings(ts), Strings{id + "|MSFT|MICROSOFT CORP|390.0|15.0|2024-02-05|NULL|NULL"});
}

TEST(PreviewHoldingsCsv, DecimalCommasAndMissingColumns) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "Depot", "investment"));
  // In the first file a comma marks the decimals and a dot the thousands: "1.234,56" is 1234.56
  // and "0,5" is half a unit. "Product" is not taken for a name, so `name` is null. In the second,
  // "Value, GBP" is one quoted header and must be listed as one column, comma included. `columns`
  // is there even when nothing was matched, and is empty for an empty file.
  struct Row {
    const char* name;
    std::string csv;
    const char* answer;
  } rows[] = {
      {"a continental positions file",
       "Product,Symbol,Quantity,Average Price,Value\n"
       "VANGUARD FTSE ALL-WORLD,VWRL,12,\"98,45\",\"1.234,56\"\n"
       "ASML HOLDING,ASML,\"0,5\",\"612,3\",\"345,10\"\n",
       R"({"holdings": [
             {"symbol": "VWRL", "name": null, "avg_price": 98.45, "units": 12.0,
              "buy_date": null, "current_value": 1234.56},
             {"symbol": "ASML", "name": null, "avg_price": 612.3, "units": 0.5,
              "buy_date": null, "current_value": 345.1}],
           "errors": [],
           "matched_columns": {"symbol": "Symbol", "units": "Quantity",
                               "avg_price": "Average Price", "current_value": "Value"},
           "readings": {"dates": "day_first", "decimal_comma": true},
           "columns": ["Product", "Symbol", "Quantity", "Average Price", "Value"]})"},
      {"columns not found: the header is listed for choosing",
       "Symbol,Qty,Cost Price,\"Value, GBP\"\nVOD,100,0.75,80\n",
       R"({"holdings": [],
           "errors": ["Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns found: Symbol, Qty, Cost Price, Value, GBP"],
           "matched_columns": {"symbol": "Symbol", "units": "Qty"},
           "readings": {"dates": "day_first", "decimal_comma": false},
           "columns": ["Symbol", "Qty", "Cost Price", "Value, GBP"]})"},
      {"empty file", "",
       R"({"holdings": [], "errors": ["No header row found in file."], "matched_columns": {},
           "readings": {"dates": "day_first", "decimal_comma": false}, "columns": []})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = post_csv(ts, id, PREVIEW, row.csv);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, compact(row.answer));
  }
  EXPECT_EQ(holdings(ts), Strings{});
}

TEST(PreviewHoldingsCsv, RefusalsAreTheUploads) {
  TestService ts(test_support::without_demo_data);
  auto bank = std::to_string(add_account(ts, "Current", "bank"));
  auto c = ts.client();
  // Sent without post_csv, which always names its part "file". Account 999 doesn't exist either,
  // so the 422 shows that the missing file is reported first, just as in the upload.
  auto no_file = c.Post("/api/accounts/999" + std::string(PREVIEW),
                        httplib::MultipartFormDataItems{{"upload", "x", "x.csv", "text/csv"}});
  ASSERT_TRUE(no_file);
  EXPECT_EQ(no_file->status, 422);
  EXPECT_EQ(no_file->body, compact(R"({"detail": [{"loc": ["body", "file"],
      "msg": "field required", "type": "value_error.missing"}]})"));
  auto not_investment = post_csv(ts, bank, PREVIEW, "Ticker,Price,Units\nA,1,2\n");
  ASSERT_TRUE(not_investment);
  EXPECT_EQ(not_investment->status, 400);
  auto missing = post_csv(ts, "999", PREVIEW, "Ticker,Price,Units\nA,1,2\n");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// Sends the same choice of columns to the preview and then to the import, and expects both to
// report it as the match. The price stored is 150, from the chosen column, and not the 190 under
// "Last Price".
TEST(ImportHoldingsCsv, ChosenColumnsReplaceDetection) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  // A positions export whose cost column has no name the reader knows.
  const std::string csv =
      "Symbol,Description,Quantity,Last Price,Current Value,Acquisition Cost Each\n"
      "AAPL,APPLE INC,10,$190.00,\"$1,900.00\",$150.00\n";
  // An empty name means that no column is chosen for the field: `buy_date` is missing from the
  // match below and NULL in the stored row.
  const char* chosen =
      R"({"symbol": "Symbol", "name": "Description", "units": "Quantity",
          "avg_price": "Acquisition Cost Each", "current_value": "Current Value", "buy_date": ""})";
  // Lists `avg_price` before `units` although the choice had them the other way round: the answer
  // keeps an order of its own, not that of the request.
  const char* matched = R"({"symbol": "Symbol", "name": "Description",
      "avg_price": "Acquisition Cost Each", "units": "Quantity", "current_value": "Current Value"})";

  auto preview = post_csv(ts, id, PREVIEW, csv, chosen);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 200);
  // An ordered_json keeps the members as they arrived, whereas a plain json object would sort them
  // by name and the dumped text could not be compared with compact(matched).
  auto answer = nlohmann::ordered_json::parse(preview->body);
  EXPECT_EQ(answer["matched_columns"].dump(), compact(matched));
  EXPECT_EQ(answer["holdings"].size(), 1u);
  EXPECT_EQ(holdings(ts), Strings{});

  auto res = post_csv(ts, id, IMPORT, csv, chosen);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(res->body)["matched_columns"].dump(), compact(matched));
  EXPECT_EQ(holdings(ts), Strings{id + "|AAPL|APPLE INC|150.0|10.0|NULL|1900.0|NULL"});

  // `detail` holds the whole expected body, not just its detail member. Each choice goes to both
  // routes, which must refuse it in the same words and point to `columns` as the field at fault.
  struct Row {
    const char* name;
    const char* columns;
    const char* detail;
  } refusals[] = {
      {"a column the file does not have",
       R"({"symbol": "Ticker", "units": "Quantity", "avg_price": "Acquisition Cost Each"})",
       R"({"detail": "The file has no column \"Ticker\" (chosen for symbol). Its columns are: Symbol, Description, Quantity, Last Price, Current Value, Acquisition Cost Each", "kind": "column_choice", "field": "columns"})"},
      {"not JSON", "symbol=Symbol",
       R"({"detail": "columns must be a JSON object of field names to column names", "kind": "column_choice", "field": "columns"})"},
      {"not names", R"({"symbol": 3})",
       R"({"detail": "columns must be a JSON object of field names to column names", "kind": "column_choice", "field": "columns"})"},
      {"a required field left out", R"({"symbol": "Symbol", "units": "Quantity"})",
       R"({"detail": "Choose a column for avg_price.", "kind": "column_choice", "field": "columns"})"},
  };
  for (const auto& row : refusals) {
    SCOPED_TRACE(row.name);
    for (const char* route : {PREVIEW, IMPORT}) {
      auto refused = post_csv(ts, id, route, csv, row.columns);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 422);
      EXPECT_EQ(refused->body, compact(row.detail));
    }
  }
  // Still the one holding from the import above, so none of the refused choices added anything.
  EXPECT_EQ(holdings(ts).size(), 1u);
}

TEST(ImportHoldingsCsv, AFileThatIsNotTextIsRefused) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  // Each of these bytes, the NUL included, is valid UTF-8, so a check of the encoding alone would
  // let the file through.
  std::string junk(5000, '\x01');
  junk[4000] = '\0';
  for (const char* route : {IMPORT, PREVIEW}) {
    SCOPED_TRACE(route);
    auto res = post_csv(ts, id, route, junk);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(nlohmann::json::parse(res->body)["detail"], portfolio::detail::NOT_TEXT);
  }
  EXPECT_EQ(holdings(ts), Strings{});
}

}  // namespace

namespace {

// A ledger of `rows` buys spread evenly over `tickers` securities, each netting to a position.
std::string ledger(int rows, int tickers) {
  std::string out = "Action,Date,Ticker,Quantity,Price\n";
  // A line is at most 29 bytes with tickers up to TK9999, so 36 a row leaves room to spare and the
  // text is not moved while it grows. The cast comes before the multiplication so that a large
  // count can't overflow an int.
  out.reserve(static_cast<std::size_t>(rows) * 36);
  for (int i = 0; i < rows; ++i) {
    out += "Buy,2021-01-";
    // Days run from 10 to 27, so each has two digits and exists in January.
    out += std::to_string(10 + i % 18);
    // Quantities run from 1 to 7 and there are no sells, so no ticker can net to zero and drop
    // out. `tickers` must not be 0, as it is a divisor.
    out += ",TK" + std::to_string(i % tickers) + "," + std::to_string(1 + i % 7) + ",12.5\n";
  }
  return out;
}

// A holdings table of `rows` rows, every one usable when `usable`, none otherwise.
std::string table(int rows, bool usable) {
  std::string out = "Ticker,Quantity,Average Price\n";
  // An "x" can't be read as a price or a quantity, so an unusable row yields one message and no
  // holding.
  for (int i = 0; i < rows; ++i) out += "TK" + std::to_string(i) + (usable ? ",1,1\n" : ",x,x\n");
  return out;
}

// Ten buys for each of 10,000 tickers. The limit is on the holdings that come out, not on the
// lines that go in, so a file of 100,000 trades is still accepted. The empty `errors` shows that
// nothing was skipped or cut short on the way.
TEST(HoldingsCsvCaps, ALongLedgerNettingToTheMostHoldingsImports) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  auto res = post_csv(ts, id, IMPORT, ledger(100'000, 10'000));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  auto body = nlohmann::json::parse(res->body);
  EXPECT_EQ(body["imported"], 10'000);
  EXPECT_EQ(body["errors"], nlohmann::json::array());
  EXPECT_EQ(holdings(ts).size(), 10'000u);
}

// One row too many refuses the whole file; the first 10,000 are not taken on their own. The
// preview refuses it as well, so a user learns of the limit before confirming.
TEST(HoldingsCsvCaps, MoreHoldingsThanOneUploadTakesAreRefusedWhole) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  for (const char* route : {PREVIEW, IMPORT}) {
    SCOPED_TRACE(route);
    auto res = post_csv(ts, id, route, table(10'001, true));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, nlohmann::ordered_json({{"detail",
                                                  "The file holds more than 10,000 holdings; one "
                                                  "upload takes at most 10,000. Split it into "
                                                  "smaller files."},
                                                 {"kind", "invalid"},
                                                 {"field", nullptr}})
                             .dump());
  }
  EXPECT_TRUE(holdings(ts).empty());
  // Exactly the most is fine.
  auto res = post_csv(ts, id, IMPORT, table(10'000, true));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(holdings(ts).size(), 10'000u);
}

// The first 200 messages are given in full, and anything beyond them becomes one closing message
// with the count. 201 bad rows therefore also make 201 messages, the last being "1 more message",
// and 5,000 leave 4,800 uncounted by name. With exactly 200 there is no closing message, and the
// last one is for row 201 because the header is row 1.
TEST(HoldingsCsvCaps, MessagesPastTheFirstOnesAreCounted) {
  TestService ts(test_support::without_demo_data);
  auto id = std::to_string(add_account(ts, "ISA", "investment"));
  struct Row {
    int bad_rows;
    std::size_t messages;
    const char* last;
  } rows[] = {
      {200, 200, "Row 201: couldn't read a valid avg price and units — skipped."},
      {201, 201, "… and 1 more message not shown."},
      {5000, 201, "… and 4,800 more messages not shown."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bad_rows);
    for (const char* route : {PREVIEW, IMPORT}) {
      SCOPED_TRACE(route);
      auto res = post_csv(ts, id, route, table(row.bad_rows, false));
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200);
      auto errors = nlohmann::json::parse(res->body)["errors"];
      // Has to stop the test on a mismatch, since front() and back() must not be called on an
      // empty array.
      ASSERT_EQ(errors.size(), row.messages);
      EXPECT_EQ(errors.front(), "Row 2: couldn't read a valid avg price and units — skipped.");
      EXPECT_EQ(errors.back(), row.last);
    }
  }
}

}  // namespace
