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
            R"("units":"Quantity","avg_price":"Average Price","current_value":"Market Value"}})");
  EXPECT_EQ(s.count("holdings"), 3);
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'AAPL'"), "1500.0");
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'VOD'"), "NULL");
}

}  // namespace
