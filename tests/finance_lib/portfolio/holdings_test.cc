/*
 * Checks the import of a broker's CSV file into one account's holdings, and the preview that reads
 * the same kind of file without storing it. Both are compared through their JSON, which fixes
 * member names and order, and then through the database itself. Accounts are inserted first into
 * an empty store, so they get the ids 1 and 2 that the calls use.
 */
#include "finance_lib/portfolio/holdings.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(PortfolioHoldings, CsvFileIsAddedInOneGoWithTheBrokersValues) {
  TempStore s;
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'OLD', 1, 1);
  )sql");
  auto result = portfolio::import_holdings_csv(
      s.db, 1, "Ticker,Quantity,Average Price,Market Value\nAAPL,10,100,1500\nVOD,5,1,\n");
  EXPECT_EQ(portfolio::to_json(result).dump(),
            R"({"imported":2,"errors":[],"matched_columns":{"symbol":"Ticker",)"
            R"("units":"Quantity","avg_price":"Average Price","current_value":"Market Value"},)"
            R"("readings":{"dates":"day_first","decimal_comma":false}})");
  // The two imported rows join OLD, which was there before: an import adds to the account and does
  // not replace it.
  EXPECT_EQ(s.count("holdings"), 3);
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'AAPL'"), "1500.0");
  // VOD has an empty Market Value cell, which is stored as NULL and not as 0, so an unknown value
  // stays distinct from a worthless holding.
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'VOD'"), "NULL");
}

TEST(PortfolioHoldings, PreviewReadsTheFileAsTheUploadWouldAndWritesNothing) {
  TempStore s;
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO accounts (name, category) VALUES ('Current', 'bank');
  )sql");
  const char* csv = "Code,Qty,Cost\nAAPL,10,100\n";
  // The caller names the columns here, mapping each holding field to a header as it stands in the
  // file.
  csv_import::ColumnMap chosen = {{"symbol", "Code"}, {"units", "Qty"}, {"avg_price", "Cost"}};
  auto preview = portfolio::preview_holdings_csv(s.db, 1, csv, chosen);
  EXPECT_EQ(portfolio::to_json(preview).dump(),
            R"({"holdings":[{"symbol":"AAPL","name":null,"avg_price":100.0,"units":10.0,)"
            R"("buy_date":null,"current_value":null}],"errors":[],"matched_columns":)"
            R"({"symbol":"Code","avg_price":"Cost","units":"Qty"},)"
            R"("readings":{"dates":"day_first","decimal_comma":false},)"
            R"("columns":["Code","Qty","Cost"]})");
  EXPECT_EQ(s.count("holdings"), 0);

  // The upload's refusals, checked by the same rule.
  EXPECT_THROW(portfolio::preview_holdings_csv(s.db, 2, csv, chosen), portfolio::Invalid);
  // Account 2 exists but is a bank account, so it is refused as Invalid; 99 does not exist at all
  // and gives NotFound. In the next call the account is fine but the file has no Ticker column.
  EXPECT_THROW(portfolio::preview_holdings_csv(s.db, 99, csv, chosen), portfolio::NotFound);
  EXPECT_THROW(portfolio::preview_holdings_csv(s.db, 1, csv, {{{"symbol", "Ticker"}}}),
               csv_import::ColumnChoiceError);
  EXPECT_EQ(s.count("holdings"), 0);
}

}  // namespace
