/*
 * Exports the store to a JSON document, imports documents back and resets the store, checking each
 * time what the tables hold afterwards. An import replaces the whole content and gives rows new
 * ids, so child rows have to be moved to the new account ids. Long tables of documents show what
 * is accepted and what is refused; after a refusal the export must be the same text as before.
 * Reading text into a document, with its limit on nesting, is tested apart from the import itself.
 */
#include "finance_lib/portfolio/data_file.h"

#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "finance_lib/portfolio/backups.h"
#include "finance_lib/store/tables.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using Json = nlohmann::ordered_json;
using store_test::TempStore;
using store_test::ymd;

// Shows up in an export as exported_at, which content() takes out before two exports are compared.
const auto TODAY = ymd(2025, 1, 31);

// Two accounts with children, and a row in every other table. The ids start above 1 so that a
// copy that kept the document's ids would show.
void populate(const TempStore& s) {
  // The first account takes id 1 and is deleted at once, and that number is not handed out again.
  // The two accounts that stay are therefore 2 and 3, the numbers used for account_id in the rows
  // below. Card's liquid is written as NULL outright, because leaving the column out would store
  // its default.
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('gone', 'other');
    DELETE FROM accounts;
    INSERT INTO accounts (name, category, ticker, notes, liquid)
      VALUES ('ISA', 'investment', 'ISA1', 'n', 1);
    INSERT INTO accounts (name, category, interest_rate, monthly_payment, liquid)
      VALUES ('Card', 'debt', 0.219, 120, NULL);
    INSERT INTO cashflows (account_id, date, amount, units, note)
      VALUES (2, '2024-01-01', -100, 1.5, 'in'), (3, '2024-02-01', 50, NULL, NULL);
    INSERT INTO valuations (account_id, date, value) VALUES (3, '2024-03-01', 1450);
    INSERT INTO holdings (account_id, symbol, name, avg_price, units, buy_date,
                          manual_growth_rate, current_value)
      VALUES (2, 'VWRL', 'All World', 80.5, 10, '2023-01-01', 0.05, 900);
    INSERT INTO snapshots (date, total_value, total_debt, breakdown)
      VALUES ('2025-01-30', 500, 1450, '{"bank": 8200.0, "debt": 1450.0}');
    INSERT INTO credit_scores (date, score, bureau, notes) VALUES ('2024-12-28', 782, 'Experian', NULL);
    INSERT INTO settings (key, value) VALUES ('currency', 'EUR'), ('annual_salary', '60000');
    INSERT INTO contributions (name, type, amount, notes) VALUES ('Pension', 'salary_pct', 0.08, NULL);
  )sql");
}

// The export without ids, child rows naming their account by its place in the list.
Json content(Json doc) {
  // The document comes by value, so this works on a copy and the caller keeps the ids for later
  // checks.
  doc.erase("exported_at");
  // Turns an account id into its index in the list. Ids 2 and 3 in one export and 4 and 5 in
  // another both become 0 and 1, which makes the two comparable. It is filled before the child
  // rows are rewritten, as they are looked up in it.
  std::map<std::int64_t, std::int64_t> place;
  for (size_t i = 0; i < doc["accounts"].size(); ++i) {
    place[doc["accounts"][i]["id"].get<std::int64_t>()] = static_cast<std::int64_t>(i);
    doc["accounts"][i].erase("id");
  }
  for (const char* table : store::ACCOUNT_CHILD_TABLES) {
    for (Json& row : doc[table]) {
      row.erase("id");
      // at() throws when a child names an account that is not in the list, so a row left pointing
      // at nothing fails the test instead of comparing equal.
      row["account_id"] = place.at(row["account_id"].get<std::int64_t>());
    }
  }
  // These tables have ids but no account to point at. Settings rows have neither, so they are
  // compared as they are.
  for (const char* table : {"snapshots", "credit_scores", "contributions"}) {
    for (Json& row : doc[table]) row.erase("id");
  }
  return doc;
}

Json parse(const char* text) { return Json::parse(text); }

TEST(DataFileExport, EveryTableInOrderWithValuesAsStored) {
  TempStore s;
  populate(s);
  // The rows are read back with the ids populate() gave them. Members must come in the order of
  // the expected text too, because the JSON type in use keeps the order in which they were added.
  Json doc = portfolio::export_data(s.db, TODAY);
  // Compared as text: REAL columns must come out as doubles (120.0), liquid as an integer.
  EXPECT_EQ(doc.dump(), parse(R"({
    "accounts": [
      {"id": 2, "name": "ISA", "category": "investment", "ticker": "ISA1", "benchmark_ticker": null,
       "notes": "n", "interest_rate": null, "monthly_payment": null, "liquid": 1},
      {"id": 3, "name": "Card", "category": "debt", "ticker": null, "benchmark_ticker": null,
       "notes": null, "interest_rate": 0.219, "monthly_payment": 120.0, "liquid": null}],
    "cashflows": [
      {"id": 1, "account_id": 2, "date": "2024-01-01", "amount": -100.0, "units": 1.5, "note": "in"},
      {"id": 2, "account_id": 3, "date": "2024-02-01", "amount": 50.0, "units": null, "note": null}],
    "valuations": [{"id": 1, "account_id": 3, "date": "2024-03-01", "value": 1450.0}],
    "holdings": [{"id": 1, "account_id": 2, "symbol": "VWRL", "name": "All World", "avg_price": 80.5,
                  "units": 10.0, "buy_date": "2023-01-01", "manual_growth_rate": 0.05,
                  "current_value": 900.0}],
    "snapshots": [{"id": 1, "date": "2025-01-30", "total_value": 500.0, "total_debt": 1450.0,
                   "breakdown": "{\"bank\": 8200.0, \"debt\": 1450.0}"}],
    "credit_scores": [{"id": 1, "date": "2024-12-28", "score": 782.0, "bureau": "Experian",
                       "notes": null}],
    "settings": [{"key": "currency", "value": "EUR"}, {"key": "annual_salary", "value": "60000"}],
    "contributions": [{"id": 1, "name": "Pension", "type": "salary_pct", "amount": 0.08,
                       "notes": null}],
    "exported_at": "2025-01-31"})")
                            .dump());
}

TEST(DataFileImport, ExportThenImportGivesTheSameContentWithNewIds) {
  TempStore s;
  populate(s);
  // Serves both as the document to import and as the measure for the result, so it has to be taken
  // before the import replaces the rows.
  Json before = portfolio::export_data(s.db, TODAY);
  portfolio::import_document(s.db, before);
  Json after = portfolio::export_data(s.db, TODAY);

  // Comparing the text also catches a change of order or of number type, such as 120.0 coming back
  // as 120.
  EXPECT_EQ(content(after).dump(), content(before).dump());
  // Nothing of the old rows survives: the accounts are new rows with new ids, and the
  // children point at them.
  EXPECT_EQ(after["accounts"][0]["id"], 4);
  // The old accounts were 2 and 3, and numbering goes on from there, so the new ones are 4 and 5
  // in the order of the document.
  EXPECT_EQ(after["accounts"][1]["id"], 5);
  // Each child follows its account: the cash flow that pointed at 2 now points at 4, and the one
  // that pointed at 3 points at 5.
  EXPECT_EQ(after["cashflows"][0]["account_id"], 4);
  EXPECT_EQ(after["cashflows"][1]["account_id"], 5);
  EXPECT_EQ(after["valuations"][0]["account_id"], 5);
  EXPECT_EQ(after["holdings"][0]["account_id"], 4);
  // Tables without an account are renumbered in the same way: the old snapshot was 1, so the
  // imported one is 2.
  EXPECT_EQ(after["snapshots"][0]["id"], 2);
}

// Each row imports one document into a populated store and reads one value back.
TEST(DataFileImport, DocumentShapesTheFormatAllows) {
  // The store already holds rows when a document arrives, and several answers depend on that. The
  // credit score whose document says "ID": 99 is stored as 2, because the old score had used 1,
  // and "old content is gone" counts to 0 only if the old accounts and settings were removed.
  struct Row {
    const char* name;
    // Accounts may be an empty list, and other tables may be left out altogether. Child rows need
    // an account from the same document: with the empty list, the cash flow is dropped while the
    // snapshot, score, contribution and setting still go in, which reads back as "0111dark".
    const char* doc;
    // Has to give a single value, so several facts are joined into one text. COUNT of a column
    // skips nulls, so "2/0/0" means that both cash flows were stored but the units and note of the
    // second were dropped, since the first record had neither.
    const char* query;
    // The value as text, with "NULL" for a null. Numbers from REAL columns keep their decimal
    // part, so a date followed by an amount of 7 reads "2024-01-017.0". "integer0" shows that
    // false was stored as a number and not as a word.
    const char* expected;
  } rows[] = {
      {"an account without liquid gets null, not the default",
       R"({"accounts": [{"id": 7, "name": "A", "category": "bank"}]})",
       "SELECT liquid FROM accounts", "NULL"},
      {"true and false are stored as 1 and 0",
       R"({"accounts": [{"id": 7, "name": "A", "category": "bank", "liquid": false}]})",
       "SELECT typeof(liquid) || liquid FROM accounts", "integer0"},
      {"old content is gone", R"({"accounts": []})",
       "SELECT (SELECT COUNT(*) FROM accounts) + (SELECT COUNT(*) FROM settings)", "0"},
      {"empty accounts: child rows skipped, other tables imported",
       R"({"accounts": [], "cashflows": [{"account_id": 2, "date": "d", "amount": 1}],
           "snapshots": [{"id": 1, "date": "2024-01-01", "total_value": 1, "breakdown": "{}"}],
           "credit_scores": [{"date": "2024-01-01", "score": 700}],
           "contributions": [{"name": "n", "type": "monthly", "amount": 5}],
           "settings": [{"key": "theme", "value": "dark"}]})",
       "SELECT (SELECT COUNT(*) FROM cashflows) || (SELECT COUNT(*) FROM snapshots) || "
       "(SELECT COUNT(*) FROM credit_scores) || (SELECT COUNT(*) FROM contributions) || "
       "(SELECT value FROM settings)",
       "0111dark"},
      {"the first record decides the columns",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "date": "2024-01-01", "amount": 1},
                         {"account_id": 1, "date": "2024-01-02", "amount": 2, "units": 9,
                          "note": "x"}]})",
       "SELECT COUNT(*) || '/' || COUNT(units) || '/' || COUNT(note) FROM cashflows", "2/0/0"},
      {"a later record lacking a column gets null",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "date": "2024-01-01", "amount": 1, "note": "x"},
                         {"account_id": 1, "date": "2024-01-02", "amount": 2}]})",
       "SELECT group_concat(ifnull(note, 'null')) FROM cashflows", "x,null"},
      {"two accounts with one id: children follow the later one",
       R"({"accounts": [{"id": 1, "name": "first", "category": "bank"},
                        {"id": 1, "name": "second", "category": "bank"}],
           "valuations": [{"account_id": 1, "date": "2024-01-01", "value": 3}]})",
       "SELECT a.name FROM valuations v JOIN accounts a ON a.id = v.account_id", "second"},
      {"children of unknown or missing accounts are skipped",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "valuations": [{"account_id": 2, "date": "d", "value": 3},
                          {"date": "d", "value": 4},
                          {"account_id": 1, "date": "2024-01-01", "value": 5}]})",
       "SELECT group_concat(value) FROM valuations", "5.0"},
      {"ids match by number value and by text",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"},
                        {"id": "x", "name": "B", "category": "bank"}],
           "valuations": [{"account_id": 1.0, "date": "2024-01-01", "value": 1},
                          {"account_id": "x", "date": "2024-01-01", "value": 2},
                          {"account_id": "1", "date": "2024-01-01", "value": 3}]})",
       "SELECT group_concat(a.name || v.value) FROM valuations v JOIN accounts a "
       "ON a.id = v.account_id",
       "A1.0,B2.0"},
      {"column names match without regard to case",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"ACCOUNT_ID": 5, "account_id": 1, "DATE": "2024-01-01", "Amount": 7}]})",
       "SELECT date || amount FROM cashflows", "2024-01-017.0"},
      {"texts that read as dates are stored in full form in every date column",
       R"({"accounts": [{"id": 1, "name": "A", "category": "investment"}],
           "cashflows": [{"account_id": 1, "date": "2024-3-5", "amount": 1}],
           "valuations": [{"account_id": 1, "DATE": "2024-9-01", "value": 1}],
           "holdings": [{"account_id": 1, "avg_price": 1, "units": 1, "buy_date": "2021-1-4"}],
           "snapshots": [{"date": "2025-1-2", "total_value": 1, "breakdown": "{}"}],
           "credit_scores": [{"date": "2024-6-1", "score": 700}]})",
       "SELECT (SELECT date FROM cashflows) || ' ' || (SELECT date FROM valuations) || ' ' || "
       "(SELECT buy_date FROM holdings) || ' ' || (SELECT date FROM snapshots) || ' ' || "
       "(SELECT date FROM credit_scores)",
       "2024-03-05 2024-09-01 2021-01-04 2025-01-02 2024-06-01"},
      {"dates outside date columns are kept as they are; an empty buy date is no date",
       R"({"accounts": [{"id": 1, "name": "2024-3-5", "category": "investment"}],
           "cashflows": [{"account_id": 1, "date": "2024-03-05", "amount": 1, "note": "2024-3-5"},
                         {"account_id": 1, "date": "2024-3-6", "amount": 2, "note": "n"}],
           "holdings": [{"account_id": 1, "avg_price": 1, "units": 1, "buy_date": ""}],
           "credit_scores": [{"date": "2024-02-29", "score": 700}]})",
       "SELECT (SELECT name FROM accounts) || '|' || (SELECT group_concat(date || '/' || note) "
       "FROM cashflows) || '|' || (SELECT buy_date FROM holdings) || '|' || "
       "(SELECT date FROM credit_scores)",
       "2024-3-5|2024-03-05/2024-3-5,2024-03-06/n||2024-02-29"},
      {"ids are never taken from the document",
       R"({"accounts": [], "credit_scores": [{"ID": 99, "date": "2024-01-01", "score": 1}]})",
       "SELECT id FROM credit_scores", "2"},
      {"a later setting wins; a missing value is null",
       R"({"accounts": [], "settings": [{"key": "k", "value": "1"}, {"key": "k", "value": "2"},
                                        {"key": "salary"}]})",
       "SELECT group_concat(key || '=' || ifnull(value, 'null')) FROM settings", "k=2,salary=null"},
      {"other members are ignored",
       R"({"accounts": [], "exported_at": "2020-01-01", "extra": {"a": [1]}})",
       "SELECT COUNT(*) FROM accounts", "0"},
  };
  // Account ids match by number or by text but not across the two: 1.0 finds the account with id
  // 1, "x" finds "x", and "1" finds nothing, which leaves "A1.0,B2.0". When two accounts share an
  // id, the later one replaces the earlier as the target for children, though both may be stored.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new store for every row, so the ids and old content that the expected values rely on are
    // the same each time.
    TempStore s;
    populate(s);
    portfolio::import_document(s.db, parse(row.doc));
    // In the row with the empty buy date, the two bars side by side show that it was stored as an
    // empty text. A null would have made the whole joined value null, since || gives null if
    // either side is.
    EXPECT_EQ(s.text_of(row.query), row.expected);
  }
}

// Every failure leaves the store exactly as it was and says what kind of failure it was.
TEST(DataFileImport, AFailedImportLeavesEveryOldRowInPlace) {
  // Sorts the failures by how much of the message is fixed. A document of the wrong overall shape
  // gets the bare sentence, a missing id or key gets a set ending, and the rest need only begin
  // with the common words.
  enum Kind { NOT_AN_EXPORT, MISSING_ID, MISSING_KEY, OTHER };
  struct Row {
    const char* name;
    // A table that is present but not a list is refused, and null counts as present; leaving the
    // table out is allowed. The other documents have the right shape and fail on a record, some of
    // them only after earlier rows could have been written.
    const char* doc;
    // The two snapshots on one day are spelt differently, "2024-01-01" and "2024-1-1". They clash
    // because dates are brought to full form before they are stored. The score that is too large
    // is 2^64 - 1, beyond the signed 64-bit integers that SQLite can hold.
    Kind kind;
  } rows[] = {
      {"not an object", "[1, 2]", NOT_AN_EXPORT},
      {"no accounts", R"({"cashflows": []})", NOT_AN_EXPORT},
      {"accounts not a list", R"({"accounts": {"id": 1}})", NOT_AN_EXPORT},
      {"a table that is null", R"({"accounts": [], "snapshots": null})", NOT_AN_EXPORT},
      {"a table that is a number", R"({"accounts": [], "cashflows": 3})", NOT_AN_EXPORT},
      {"a table that is a text", R"({"accounts": [], "settings": "x"})", NOT_AN_EXPORT},
      {"account without id", R"({"accounts": [{"name": "A", "category": "bank"}]})", MISSING_ID},
      {"setting without key", R"({"accounts": [], "settings": [{"value": "x"}]})", MISSING_KEY},
      {"cash flow without date",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "amount": 5}]})",
       OTHER},
      {"account without name", R"({"accounts": [{"id": 1, "category": "bank"}]})", OTHER},
      {"a column the table lacks",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
           "cashflows": [{"account_id": 1, "date": "2024-01-01", "amount": 5, "colour": "red"}]})",
       OTHER},
      {"a member name that tries to be SQL",
       R"({"accounts": [], "snapshots": [{"date) VALUES ('x'); DROP TABLE accounts; --": 1}]})",
       OTHER},
      {"account_id in a table without one",
       R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                          "breakdown": "{}", "account_id": 1}]})",
       OTHER},
      {"one column named twice",
       R"({"accounts": [], "credit_scores": [{"date": "2024-01-01", "DATE": "2024-01-02",
                                              "score": 1}]})",
       OTHER},
      {"two snapshots on one day",
       R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1, "breakdown": "{}"},
                                         {"date": "2024-1-1", "total_value": 2, "breakdown": "{}"}]})",
       OTHER},
      {"a record that is not an object", R"({"accounts": [], "credit_scores": [3]})", OTHER},
      {"an account that is not an object", R"({"accounts": ["A"]})", OTHER},
      {"a nested value",
       R"({"accounts": [], "contributions": [{"name": {"a": 1}, "type": "monthly", "amount": 1}]})",
       OTHER},
      {"an integer too large to store",
       R"({"accounts": [], "credit_scores": [{"date": "2024-01-01",
                                              "score": 18446744073709551615}]})",
       OTHER},
  };
  // Member names become column names, so one that the table lacks has to be refused. That covers
  // "colour", a name made of SQL text, and account_id in snapshots. Two spellings that differ only
  // in case, as in "date" and "DATE", name one column twice and are refused as well.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempStore s;
    populate(s);
    // A full export is used as the record of the store's state, so a change in any exported table
    // shows, not just in the one the document names.
    std::string before = portfolio::export_data(s.db, TODAY).dump();
    try {
      portfolio::import_document(s.db, parse(row.doc));
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // also fails the test, so the refusal is the one outcome that passes.
      ADD_FAILURE() << "the import succeeded";
    } catch (const common::Refusal& e) {
      EXPECT_EQ(e.kind, common::RefusalKind::unreadable_file);
      const std::string as_it_stands = "That doesn't look like a Korvel export: ";
      switch (row.kind) {
        case NOT_AN_EXPORT:
          EXPECT_STREQ(e.what(), "That doesn't look like a Korvel export.");
          break;
        case MISSING_ID:
          EXPECT_EQ(e.what(), as_it_stands + "an account has no id.");
          break;
        case MISSING_KEY:
          EXPECT_EQ(e.what(), as_it_stands + "a setting has no key.");
          break;
        case OTHER:
          // rfind with position 0 can only match at the very start, so this tests that the message
          // begins with the common words. The full message is printed if it does not.
          EXPECT_EQ(std::string(e.what()).rfind(as_it_stands, 0), 0u) << e.what();
          break;
      }
    }
    // Placed after the try block so that it runs however the import ended. Deleting the old rows
    // and adding the new ones must therefore count as one step, undone as a whole when a later
    // record fails.
    EXPECT_EQ(portfolio::export_data(s.db, TODAY).dump(), before);
  }
}

// A value the program could not read back refuses the whole document, in words naming the
// table, the record and the member; nothing of the store changes. Before, such a document was
// taken, and every dashboard load after it failed.
TEST(DataFileImport, RefusesAValueTheProgramCouldNotReadBack) {
  // Infinity and NaN cannot be written in JSON text, so these two documents are built in memory by
  // replacing a valid amount. The import has to test for finite numbers itself and cannot leave
  // that to the reading of the text.
  auto with_amount = [](double amount) {
    Json doc = parse(R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}],
                         "cashflows": [{"account_id": 1, "date": "2024-01-01", "amount": 1}]})");
    doc["cashflows"][0]["amount"] = amount;
    return doc;
  };
  // The opening half of a document, left unclosed after the comma so that a row can add its child
  // table and the final brace. The account is needed because children without one are skipped,
  // which would hide the value under test.
  const std::string an_account = R"({"accounts": [{"id": 1, "name": "A", "category": "bank"}], )";
  // The same opening with an investment account, for the rows that add holdings.
  const std::string an_investment =
      R"({"accounts": [{"id": 1, "name": "A", "category": "investment"}], )";
  struct Row {
    const char* name;
    // Held as a parsed document and not as text, since the rows with a number that is not finite
    // have no text form.
    Json doc;
    // Names the table in plain words, then the member, then the record, counted from 1 within its
    // own table. The second cash flow and the second account are thus both "record 2".
    const char* says;  // after "That doesn't look like a Korvel export: "
  } rows[] = {
      {"a month and a day that do not exist",
       parse((an_account + R"("cashflows": [{"account_id": 1, "date": "2024-01-01", "amount": 1},
                                           {"account_id": 1, "date": "2026-13-45", "amount": 2}]})")
                 .c_str()),
       "a cash flow's date (record 2) is not a date."},
      {"a day past the month's end",
       parse(
           (an_account + R"("valuations": [{"account_id": 1, "date": "2026-02-30", "value": 1}]})")
               .c_str()),
       "a valuation's date (record 1) is not a date."},
      {"the 29th of February outside a leap year",
       parse(R"({"accounts": [], "credit_scores": [{"date": "2023-02-29", "score": 700}]})"),
       "a credit score's date (record 1) is not a date."},
      {"a word for a date",
       parse(
           R"({"accounts": [], "snapshots": [{"date": "x", "total_value": 1, "breakdown": "{}"}]})"),
       "a snapshot's date (record 1) is not a date."},
      {"a date in another order",
       parse(
           (an_account + R"("cashflows": [{"account_id": 1, "date": "05/03/2024", "amount": 1}]})")
               .c_str()),
       "a cash flow's date (record 1) is not a date."},
      {"a date written as a number",
       parse(R"({"accounts": [], "credit_scores": [{"date": 20240305, "score": 700}]})"),
       "a credit score's date (record 1) is not a date."},
      {"a date member spelt in capitals",
       parse(R"({"accounts": [], "credit_scores": [{"DATE": "June", "score": 700}]})"),
       "a credit score's date (record 1) is not a date."},
      {"a buy date that is no date",
       parse((an_investment + R"("holdings": [{"account_id": 1, "avg_price": 1, "units": 1,
                                               "buy_date": "x"}]})")
                 .c_str()),
       "a holding's buy date (record 1) is not a date."},
      {"a breakdown that is not JSON",
       parse(R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                                "breakdown": "{not json"}]})"),
       "a snapshot's breakdown (record 1) is not a list of numbers by category."},
      {"a breakdown with a text value",
       parse(R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                                "breakdown": "{\"bank\": \"8200\"}"}]})"),
       "a snapshot's breakdown (record 1) is not a list of numbers by category."},
      {"a breakdown that is a list",
       parse(R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                                "breakdown": "[1, 2]"}]})"),
       "a snapshot's breakdown (record 1) is not a list of numbers by category."},
      {"a breakdown given as an object rather than its text",
       parse(R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                                "breakdown": {"bank": 1}}]})"),
       "a snapshot's breakdown (record 1) is not a list of numbers by category."},
      {"an amount as text",
       parse((an_account + R"("cashflows": [{"account_id": 1,
                                    "date": "2024-01-01", "amount": "12"}]})")
                 .c_str()),
       "a cash flow's amount (record 1) is not a number."},
      {"an amount that is true",
       parse((an_account + R"("cashflows": [{"account_id": 1,
                                    "date": "2024-01-01", "amount": true}]})")
                 .c_str()),
       "a cash flow's amount (record 1) is not a number."},
      {"an infinite amount", with_amount(std::numeric_limits<double>::infinity()),
       "a cash flow's amount (record 1) is not a number."},
      {"an amount that is not a number", with_amount(std::numeric_limits<double>::quiet_NaN()),
       "a cash flow's amount (record 1) is not a number."},
      {"units as text",
       parse((an_investment + R"("holdings": [{"account_id": 1, "avg_price": 1, "units": "x"}]})")
                 .c_str()),
       "a holding's units (record 1) is not a number."},
      {"a current value as text",
       parse((an_investment + R"("holdings": [{"account_id": 1, "avg_price": 1, "units": 1,
                                               "current_value": "x"}]})")
                 .c_str()),
       "a holding's current value (record 1) is not a number."},
      {"a total debt as text",
       parse(R"({"accounts": [], "snapshots": [{"date": "2024-01-01", "total_value": 1,
                                                "total_debt": "x", "breakdown": "{}"}]})"),
       "a snapshot's total debt (record 1) is not a number."},
      {"a score as text",
       parse(R"({"accounts": [], "credit_scores": [{"date": "2024-01-01", "score": "high"}]})"),
       "a credit score's score (record 1) is not a number."},
      {"a contribution amount as text",
       parse(R"({"accounts": [], "contributions": [{"name": "n", "type": "monthly",
                                                    "amount": "x"}]})"),
       "a contribution's amount (record 1) is not a number."},
      {"an interest rate as text",
       parse(
           R"({"accounts": [{"id": 1, "name": "C", "category": "debt", "interest_rate": "5%"}]})"),
       "an account's interest rate (record 1) is not a number."},
      {"an unknown category", parse(R"({"accounts": [{"id": 1, "name": "A", "category": "bank"},
                              {"id": 2, "name": "B", "category": "savings"}]})"),
       "an account's category (record 2) is not one of investment, pension, bank, house, debt or "
       "other."},
      {"a category in capitals",
       parse(R"({"accounts": [{"id": 1, "name": "A", "category": "Bank"}]})"),
       "an account's category (record 1) is not one of investment, pension, bank, house, debt or "
       "other."},
      {"liquid as a word",
       parse(R"({"accounts": [{"id": 1, "name": "A", "category": "bank", "liquid": "yes"}]})"),
       "an account's liquid (record 1) is not true or false."},
  };
  // The type must be right and not just convertible: "12" and true are not numbers, 20240305 is
  // not a date, and "Bank" is not the category "bank". A breakdown must be a text that holds a
  // JSON object with number values, so a list, a text value inside it, or an object given directly
  // is refused.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempStore s;
    populate(s);
    // The store is filled before each attempt, so an import that cleared the old rows first and
    // then found the bad value would show up in the comparison at the end.
    std::string before = portfolio::export_data(s.db, TODAY).dump();
    try {
      portfolio::import_document(s.db, row.doc);
      ADD_FAILURE() << "the import succeeded";
    } catch (const common::Refusal& e) {
      EXPECT_EQ(e.kind, common::RefusalKind::unreadable_file);
      // The whole sentence is compared, so a change to the wording of a table or member name in
      // the import has to be made here too.
      EXPECT_EQ(e.what(), std::string("That doesn't look like a Korvel export: ") + row.says);
    }
    EXPECT_EQ(portfolio::export_data(s.db, TODAY).dump(), before);
  }
}

// Zero times, or fewer, gives an empty text.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// `levels` lists nested in one another, as the value of `member` in an account record that
// other members follow: reading the members after it copied the nested value recursively.
std::string nested_in_account(const std::string& member, int levels) {
  // All the opening brackets come first and then as many closing ones: two levels give "[[]]".
  std::string value = repeated("[", levels) + repeated("]", levels);
  // The nested value comes before name and category in the record and is used again as the
  // account_id of a cash flow, so it sits in both places where ids are compared.
  return R"({"accounts": [{")" + member + R"(": )" + value +
         R"(, "name": "A", "category": "bank"}], "cashflows": [{"account_id": )" + value +
         R"(, "date": "2024-01-01", "amount": 1}]})";
}

TEST(ParseImportDocument, KeepsMemberOrderAndRefusesTextThatIsNotJson) {
  // Neither level is in alphabetical order, so a reader that sorted the members would change the
  // text.
  Json doc = portfolio::parse_import_document(R"({"b": 1, "a": [{"z": 2, "y": 3}]})");
  EXPECT_EQ(doc.dump(), R"({"b":1,"a":[{"z":2,"y":3}]})");
  // Text that breaks off and empty text both end as a refusal, the kind of error the other
  // failures give, and not as the JSON library's own parse error.
  EXPECT_THROW(portfolio::parse_import_document("{\"accounts\": ["), common::Refusal);
  EXPECT_THROW(portfolio::parse_import_document(""), common::Refusal);
}

TEST(ParseImportDocument, RefusesNestingFarDeeperThanAnExport) {
  const int limit = portfolio::MAX_DOCUMENT_DEPTH;
  // The document, its list of accounts and the record are three of the levels.
  Json at_limit = portfolio::parse_import_document(nested_in_account("id", limit - 3));
  // The name follows the nested id in the record, so finding it shows that reading went on
  // correctly after the deepest point.
  EXPECT_EQ(at_limit.at("accounts").at(0).at("name"), "A");
  struct Row {
    const char* name;
    // The texts with 100000 levels are far deeper than a recursive reader could be expected to
    // survive, so the limit has to act while the text is being read and not on a finished
    // document. The last one is never closed, which makes it bad JSON as well.
    std::string text;
  } rows[] = {
      {"one level too deep", nested_in_account("id", limit - 2)},
      {"a deep account id", nested_in_account("id", 100000)},
      {"a deep value first in a record", nested_in_account("notes", 100000)},
      {"deep objects", R"({"accounts": [], "x": )" + repeated(R"({"a": )", 100000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      portfolio::parse_import_document(row.text);
      ADD_FAILURE() << "the document was read";
    } catch (const common::Refusal& e) {
      // Depth is reported with the same bare sentence as a document of the wrong shape, with no
      // record named, since at this point there is no document to point into.
      EXPECT_STREQ(e.what(), "That doesn't look like a Korvel export.");
    }
  }
}

TEST(DataFileReset, EmptiesEveryTableAndIdsKeepGrowing) {
  TempStore s;
  populate(s);
  // Takes the directory as well as the database because a backup is written there, and the day as
  // an argument so that the test does not depend on the clock.
  portfolio::reset_data({s.dir, s.db}, std::chrono::sys_days{std::chrono::December / 18 / 2026});
  // Goes through the program's own list of tables, so a table added there is checked here without
  // a change to the test.
  for (const char* table : store::ALL_TABLES) {
    SCOPED_TRACE(table);
    EXPECT_EQ(s.count(table), 0);
  }
  // What was reset can be had back.
  const auto backups = portfolio::list_backups(s.dir);
  // Stops the test here if there is no backup, as the next line reads the first element.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].id.reason, portfolio::BackupReason::before_reset);
  s.exec("INSERT INTO accounts (name, category) VALUES ('new', 'bank')");
  // The store itself accepts 'd' as a date; the check on dates belongs to the import, which this
  // insert does not go through.
  s.exec("INSERT INTO snapshots (date, total_value, breakdown) VALUES ('d', 1, '{}')");
  // populate() used account ids up to 3 and snapshot id 1, so the next ones are 4 and 2. Starting
  // again from 1 would mean that the reset had cleared the counters along with the rows.
  EXPECT_EQ(s.int_of("SELECT id FROM accounts"), 4);
  EXPECT_EQ(s.int_of("SELECT id FROM snapshots"), 2);
}

}  // namespace
