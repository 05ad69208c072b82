// Small files in the column layouts that brokers export, each with the holdings a person reads
// off it. The rows are made up; only the shapes (headers, quoting, dates, amounts, the rows that
// are no trades) follow the brokers' files.
#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finance_lib/csv_import/holdings_csv.h"

namespace {

using csv_import::ColumnMap;
using Strings = std::vector<std::string>;

std::string fixed(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, end);
}

// "symbol|name|avg_price|units|buy_date|current_value" with four decimals, "~" for null.
Strings holdings_of(const csv_import::ParseResult& r) {
  auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("~"); };
  Strings out;
  for (const auto& h : r.holdings) {
    out.push_back(text(h.symbol) + "|" + text(h.name) + "|" + fixed(h.avg_price) + "|" +
                  fixed(h.units) + "|" + text(h.buy_date) + "|" +
                  (h.current_value ? fixed(*h.current_value) : "~"));
  }
  return out;
}

std::string readings_of(const csv_import::ParseResult& r) {
  return std::string(r.readings.month_first ? "month_first" : "day_first") + " " +
         (r.readings.decimal_comma ? "decimal_comma" : "decimal_point");
}

std::string skipped(int row) {
  return "Row " + std::to_string(row) +
         ": couldn't read a valid avg price and units \xE2\x80\x94 skipped.";
}

// The same trades in each broker's ledger: AAPL bought 10 at 185.64 on 2 January 2024 and 10
// at 186.86 on 1 February, 5 sold on 15 March, which leaves 15 at 186.25.
const ColumnMap DEGIRO_LEDGER_COLUMNS = {{"direction", "Quantity"}, {"date", "Date"},
                                         {"title", "Product"},      {"ticker", "ISIN"},
                                         {"quantity", "Quantity"},  {"price", "Price"}};

// DEGIRO lists the newest order first, has no buy/sell column (a sell's quantity is negative),
// names securities by ISIN and product, and writes decimal commas.
const char* const DEGIRO_TRANSACTIONS =
    "Date,Time,Product,ISIN,Reference exchange,Venue,Quantity,Price,,Local value,,Value,,"
    "Exchange rate,Transaction and/or third party fees,,Total,,Order ID\n"
    "15-03-2024,16:45,APPLE INC,US0378331005,NDQ,XNAS,-5,\"172,5000\",USD,\"862,50\",USD,"
    "\"793,01\",EUR,\"1,0876\",\"-1,00\",EUR,\"792,01\",EUR,9b1c7e52-0a8e-4c7d-9d1e-1f6f0c2b7a31\n"
    "05-02-2024,09:05,VANGUARD FTSE AW,IE00B3RBWM25,EAM,XAMS,3,\"110,5200\",EUR,\"-331,56\",EUR,"
    "\"-331,56\",EUR,,\"-1,00\",EUR,\"-332,56\",EUR,4c2d1e0f-5b6a-4f3e-8d7c-2a1b0c9d8e7f\n"
    "01-02-2024,15:31,APPLE INC,US0378331005,NDQ,XNAS,10,\"186,8600\",USD,\"-1868,60\",USD,"
    "\"-1729,63\",EUR,\"1,0804\",\"-1,00\",EUR,\"-1730,63\",EUR,7e6f5a4b-3c2d-4e1f-9a8b-"
    "7c6d5e4f3a2b\n"
    "05-01-2024,09:05,VANGUARD FTSE AW,IE00B3RBWM25,EAM,XAMS,10,\"105,2000\",EUR,\"-1052,00\",EUR,"
    "\"-1052,00\",EUR,,\"-2,00\",EUR,\"-1054,00\",EUR,1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d\n"
    "02-01-2024,15:31,APPLE INC,US0378331005,NDQ,XNAS,10,\"185,6400\",USD,\"-1856,40\",USD,"
    "\"-1699,34\",EUR,\"1,0924\",\"-1,00\",EUR,\"-1700,34\",EUR,0f9e8d7c-6b5a-4493-8281-"
    "706f5e4d3c2b\n";

const Strings DEGIRO_HOLDINGS = {"US0378331005|APPLE INC|186.2500|15.0000|2024-01-02|~",
                                 "IE00B3RBWM25|VANGUARD FTSE AW|106.4277|13.0000|2024-01-05|~"};

// The same file saved again by a spreadsheet set up for a Continental locale: ";" between cells
// and amounts unquoted.
std::string with_semicolons(std::string csv) {
  std::string out;
  bool quoted = false;
  for (char c : csv) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(BrokerExports, GiveTheHoldingsOnThem) {
  struct Row {
    const char* name;
    std::string csv;
    Strings holdings;
    Strings messages;
    ColumnMap columns;
    std::string readings;
  } rows[] = {
      // Interactive Brokers flex query, trades: every cell quoted, sells negative.
      {"Interactive Brokers trades",
       "\"ClientAccountID\",\"CurrencyPrimary\",\"AssetClass\",\"Symbol\",\"Description\","
       "\"TradeDate\",\"Buy/Sell\",\"Quantity\",\"TradePrice\",\"IBCommission\",\"NetCash\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"AAPL\",\"APPLE INC\",\"2024-01-02\",\"BUY\",\"10\","
       "\"185.64\",\"-1\",\"-1857.4\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"MSFT\",\"MICROSOFT CORP\",\"2024-01-03\",\"BUY\",\"5\","
       "\"370.6\",\"-1\",\"-1854\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"AAPL\",\"APPLE INC\",\"2024-02-01\",\"BUY\",\"10\","
       "\"186.86\",\"-1\",\"-1869.6\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"AAPL\",\"APPLE INC\",\"2024-03-15\",\"SELL\",\"-5\","
       "\"172.5\",\"-1\",\"861.5\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"MSFT\",\"MICROSOFT CORP\",\"2024-03-18\",\"SELL\",\"-5\","
       "\"414.92\",\"-1\",\"2073.6\"\n",
       {"AAPL|APPLE INC|186.2500|15.0000|2024-01-02|~"},
       {"MSFT: fully sold (no remaining position) \xE2\x80\x94 skipped."},
       {{"direction", "Buy/Sell"},
        {"ticker", "Symbol"},
        {"title", "Description"},
        {"date", "TradeDate"},
        {"quantity", "Quantity"},
        {"price", "TradePrice"}},
       "day_first decimal_point"},
      // Interactive Brokers flex query, open positions: a Side column (Long), no quantity by
      // that name, the cost per share and the broker's value of the position.
      {"Interactive Brokers positions",
       "\"ClientAccountID\",\"CurrencyPrimary\",\"AssetClass\",\"Symbol\",\"Description\","
       "\"ReportDate\",\"Side\",\"Position\",\"MarkPrice\",\"PositionValue\",\"CostBasisPrice\","
       "\"CostBasisMoney\",\"FifoPnlUnrealized\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"AAPL\",\"APPLE INC\",\"2024-03-28\",\"Long\",\"15\","
       "\"171.48\",\"2572.2\",\"186.25\",\"2793.75\",\"-221.55\"\n"
       "\"U1234567\",\"USD\",\"STK\",\"VT\",\"VANGUARD TOT WORLD STK ETF\",\"2024-03-28\","
       "\"Long\",\"12\",\"108.6\",\"1303.2\",\"98.4\",\"1180.8\",\"122.4\"\n",
       {"AAPL|APPLE INC|186.2500|15.0000|~|2572.2000",
        "VT|VANGUARD TOT WORLD STK ETF|98.4000|12.0000|~|1303.2000"},
       {},
       {{"symbol", "Symbol"},
        {"name", "Description"},
        {"units", "Position"},
        {"current_value", "PositionValue"},
        {"avg_price", "CostBasisPrice"}},
       "day_first decimal_point"},
      {"DEGIRO transactions",
       DEGIRO_TRANSACTIONS,
       DEGIRO_HOLDINGS,
       {},
       DEGIRO_LEDGER_COLUMNS,
       "day_first decimal_comma"},
      {"DEGIRO transactions saved with semicolons",
       with_semicolons(DEGIRO_TRANSACTIONS),
       DEGIRO_HOLDINGS,
       {},
       DEGIRO_LEDGER_COLUMNS,
       "day_first decimal_comma"},
      // DEGIRO's portfolio gives units and today's value but no price paid: nothing to import
      // until the user picks a price column.
      {"DEGIRO portfolio",
       "Product,Symbol/ISIN,Amount,Closing,,Local value,,Value in EUR\n"
       "CASH & CASH FUND & FTX CASH (EUR),,,,,EUR,\"12,34\",\"12,34\"\n"
       "APPLE INC,US0378331005,15,\"171,4800\",USD,\"2572,20\",,\"2364,99\"\n"
       "VANGUARD FTSE AW,IE00B3RBWM25,13,\"111,0200\",EUR,\"1443,26\",,\"1443,26\"\n",
       {},
       {"Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns "
        "found: Product, Symbol/ISIN, Amount, Closing, , Local value, Value in EUR"},
       {{"units", "Amount"}},
       "day_first decimal_point"},
      // Fidelity positions: money market and pending rows without units, a trailing comma on
      // every row, and notes under the table.
      {"Fidelity positions",
       "Account Number,Account Name,Symbol,Description,Quantity,Last Price,Last Price Change,"
       "Current Value,Today's Gain/Loss Dollar,Today's Gain/Loss Percent,Total Gain/Loss Dollar,"
       "Total Gain/Loss Percent,Percent Of Account,Cost Basis Total,Average Cost Basis,Type\n"
       "Z12345678,Individual,SPAXX**,HELD IN MONEY MARKET,,,,$2500.00,,,,,40.00%,,,Cash,\n"
       "Z12345678,Individual,AAPL,APPLE INC,15,$190.50,+$1.20,$2857.50,+$18.00,+0.63%,+$63.75,"
       "+2.28%,45.72%,$2793.75,$186.25,Cash,\n"
       "Z12345678,Individual,FXAIX,FIDELITY 500 INDEX FUND,5.123,$175.00,-$0.50,$896.53,-$2.56,"
       "-0.29%,+$46.53,+5.47%,14.28%,$850.00,$165.92,Cash,\n"
       "Z12345678,Individual,Pending Activity,,,,,$-100.00,,,,,,,,,\n"
       "\n"
       "\"The data and information in this spreadsheet is provided to you solely for your use, "
       "and is not for distribution.\"\n"
       "\"Date downloaded 12/30/2024 10:15 AM ET\"\n",
       {"AAPL|APPLE INC|186.2500|15.0000|~|2857.5000",
        "FXAIX|FIDELITY 500 INDEX FUND|165.9200|5.1230|~|896.5300"},
       {skipped(2), skipped(5), skipped(6), skipped(7)},
       {{"symbol", "Symbol"},
        {"name", "Description"},
        {"units", "Quantity"},
        {"current_value", "Current Value"},
        {"avg_price", "Average Cost Basis"}},
       "day_first decimal_point"},
      // Fidelity history: newest first, month-first dates, the trade spelt out with the
      // security's name (which may hold DIVIDEND), sells negative, cash rows with quantity 0.
      {"Fidelity history",
       "Run Date,Action,Symbol,Description,Type,Quantity,Price ($),Commission ($),Fees ($),"
       "Accrued Interest ($),Amount ($),Settlement Date\n"
       "03/15/2024,YOU SOLD APPLE INC (AAPL) (Cash),AAPL,APPLE INC,Cash,-5,172.50,,0.02,,862.48,"
       "03/18/2024\n"
       "02/15/2024,DIVIDEND RECEIVED APPLE INC (AAPL) (Cash),AAPL,APPLE INC,Cash,0.000,,,,,4.80,\n"
       "02/01/2024,YOU BOUGHT APPLE INC (AAPL) (Cash),AAPL,APPLE INC,Cash,10,186.86,,,,-1868.60,"
       "02/05/2024\n"
       "01/31/2024,REINVESTMENT VANGUARD DIVIDEND APPRECIATION ETF (VIG) (Cash),VIG,VANGUARD "
       "DIVIDEND APPRECIATION ETF,Cash,0.05,170.00,,,,-8.50,\n"
       "01/31/2024,DIVIDEND RECEIVED VANGUARD DIVIDEND APPRECIATION ETF (VIG) (Cash),VIG,VANGUARD "
       "DIVIDEND APPRECIATION ETF,Cash,0.000,,,,,8.50,\n"
       "01/03/2024,YOU BOUGHT VANGUARD DIVIDEND APPRECIATION ETF (VIG) (Cash),VIG,VANGUARD "
       "DIVIDEND APPRECIATION ETF,Cash,10,165.00,,,,-1650.00,01/05/2024\n"
       "01/02/2024,YOU BOUGHT APPLE INC (AAPL) (Cash),AAPL,APPLE INC,Cash,10,185.64,,,,-1856.40,"
       "01/04/2024\n"
       "01/02/2024,Electronic Funds Transfer Received (Cash), ,No Description,Cash,0.000,,,,,"
       "5000.00,\n",
       {"AAPL|APPLE INC|186.2500|15.0000|2024-01-02|~",
        "VIG|VANGUARD DIVIDEND APPRECIATION ETF|165.0249|10.0500|2024-01-03|~"},
       {},
       {{"direction", "Action"},
        {"date", "Run Date"},
        {"ticker", "Symbol"},
        {"title", "Description"},
        {"quantity", "Quantity"},
        {"price", "Price ($)"},
        {"row_type", "Action"}},
       "month_first decimal_point"},
      // Schwab positions: "Price" is today's price and "Cost Basis" what the position cost;
      // cash and the account total close the table.
      {"Schwab positions",
       "\"Symbol\",\"Description\",\"Quantity\",\"Price\",\"Price Change %\",\"Price Change $\","
       "\"Market Value\",\"Day Change %\",\"Day Change $\",\"Cost Basis\",\"Gain/Loss %\","
       "\"Gain/Loss $\",\"Ratings\",\"Reinvest Dividends?\",\"Capital Gains?\",\"% Of Account\","
       "\"Security Type\"\n"
       "\"AAPL\",\"APPLE INC\",\"15\",\"$190.50\",\"0.63%\",\"$1.20\",\"$2,857.50\",\"0.63%\","
       "\"$18.00\",\"$2,793.75\",\"2.28%\",\"$63.75\",\"B\",\"No\",\"N/A\",\"45.72%\",\"Equity\"\n"
       "\"SWPPX\",\"SCHWAB S&P 500 INDEX\",\"40.5\",\"$78.10\",\"0.10%\",\"$0.08\",\"$3,163.05\","
       "\"0.10%\",\"$3.24\",\"$2,916.00\",\"8.47%\",\"$247.05\",\"--\",\"Yes\",\"Yes\","
       "\"43.59%\",\"Mutual Fund\"\n"
       "\"Cash & Cash Investments\",\"--\",\"--\",\"--\",\"--\",\"--\",\"$1,234.56\",\"--\","
       "\"--\",\"--\",\"--\",\"--\",\"--\",\"--\",\"--\",\"10.69%\",\"Cash and Money Market\"\n"
       "\"Account Total\",\"--\",\"--\",\"--\",\"--\",\"--\",\"$7,255.11\",\"--\",\"--\","
       "\"$5,709.75\",\"--\",\"--\",\"--\",\"--\",\"--\",\"100%\",\"--\"\n",
       {"AAPL|APPLE INC|186.2500|15.0000|~|2857.5000",
        "SWPPX|SCHWAB S&P 500 INDEX|72.0000|40.5000|~|3163.0500"},
       {skipped(4), skipped(5)},
       {{"symbol", "Symbol"},
        {"name", "Description"},
        {"units", "Quantity"},
        {"avg_price", "Cost Basis"},
        {"current_value", "Market Value"}},
       "day_first decimal_point"},
      // Schwab transactions: newest first, month-first dates (some "as of" an earlier day),
      // "$" amounts, dividends reinvested as shares, a total row at the end.
      {"Schwab transactions",
       "\"Date\",\"Action\",\"Symbol\",\"Description\",\"Quantity\",\"Price\",\"Fees & Comm\","
       "\"Amount\"\n"
       "\"03/15/2024\",\"Sell\",\"AAPL\",\"APPLE INC\",\"5\",\"$172.50\",\"$0.02\",\"$862.48\"\n"
       "\"02/15/2024\",\"Qualified Dividend\",\"AAPL\",\"APPLE INC\",\"\",\"\",\"\",\"$4.80\"\n"
       "\"02/01/2024 as of 01/31/2024\",\"Buy\",\"AAPL\",\"APPLE INC\",\"10\",\"$186.86\",\"\","
       "\"-$1,868.60\"\n"
       "\"01/31/2024\",\"Reinvest Shares\",\"SWPPX\",\"SCHWAB S&P 500 INDEX\",\"0.1\","
       "\"$72.00\",\"\",\"-$7.20\"\n"
       "\"01/31/2024\",\"Reinvest Dividend\",\"SWPPX\",\"SCHWAB S&P 500 INDEX\",\"\",\"\",\"\","
       "\"$7.20\"\n"
       "\"01/03/2024\",\"Buy\",\"SWPPX\",\"SCHWAB S&P 500 INDEX\",\"40\",\"$72.00\",\"\","
       "\"-$2,880.00\"\n"
       "\"01/02/2024\",\"Buy\",\"AAPL\",\"APPLE INC\",\"10\",\"$185.64\",\"\",\"-$1,856.40\"\n"
       "\"01/02/2024\",\"MoneyLink Transfer\",\"\",\"Tfr BANK\",\"\",\"\",\"\",\"$5,000.00\"\n"
       "\"Transactions Total\",\"\",\"\",\"\",\"\",\"\",\"\",\"$3,141.28\"\n",
       {"AAPL|APPLE INC|186.2500|15.0000|2024-01-02|~",
        "SWPPX|SCHWAB S&P 500 INDEX|72.0000|40.1000|2024-01-03|~"},
       {},
       {{"direction", "Action"},
        {"date", "Date"},
        {"ticker", "Symbol"},
        {"title", "Description"},
        {"quantity", "Quantity"},
        {"price", "Price"},
        {"row_type", "Action"}},
       "month_first decimal_point"},
      // Robinhood activity: a "Trans Code" column, month-first dates without leading zeros,
      // amounts in brackets, cash rows, and a disclaimer row at the end.
      {"Robinhood activity",
       "\"Activity Date\",\"Process Date\",\"Settle Date\",\"Instrument\",\"Description\","
       "\"Trans Code\",\"Quantity\",\"Price\",\"Amount\"\n"
       "\"3/15/2024\",\"3/15/2024\",\"3/19/2024\",\"AAPL\",\"Apple\",\"Sell\",\"5\",\"$172.50\","
       "\"$862.50\"\n"
       "\"2/15/2024\",\"2/15/2024\",\"2/15/2024\",\"AAPL\",\"Cash Div: R/D 2024-02-12 P/D "
       "2024-02-15 - 20 shares at 0.24\",\"CDIV\",\"\",\"\",\"$4.80\"\n"
       "\"2/1/2024\",\"2/1/2024\",\"2/5/2024\",\"AAPL\",\"Apple\",\"Buy\",\"10\",\"$186.86\","
       "\"($1,868.60)\"\n"
       "\"1/2/2024\",\"1/2/2024\",\"1/4/2024\",\"AAPL\",\"Apple\",\"Buy\",\"10\",\"$185.64\","
       "\"($1,856.40)\"\n"
       "\"1/2/2024\",\"1/2/2024\",\"1/4/2024\",\"VOO\",\"Vanguard S&P 500 ETF\",\"Buy\",\"0.5\","
       "\"$435.10\",\"($217.55)\"\n"
       "\"1/2/2024\",\"1/2/2024\",\"1/2/2024\",\"\",\"ACH Deposit\",\"ACH\",\"\",\"\","
       "\"$5,000.00\"\n"
       "\"\"\n"
       "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"The data provided is for informational purposes "
       "only.\"\n",
       {"AAPL|Apple|186.2500|15.0000|2024-01-02|~",
        "VOO|Vanguard S&P 500 ETF|435.1000|0.5000|2024-01-02|~"},
       {},
       {{"direction", "Trans Code"},
        {"date", "Activity Date"},
        {"ticker", "Instrument"},
        {"title", "Description"},
        {"quantity", "Quantity"},
        {"price", "Price"}},
       "month_first decimal_point"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = csv_import::parse_holdings_csv(row.csv);
    EXPECT_EQ(holdings_of(r), row.holdings);
    EXPECT_EQ(r.messages, row.messages);
    EXPECT_EQ(r.matched_columns, row.columns);
    EXPECT_EQ(readings_of(r), row.readings);
  }
}

// Ledgers of trades in several currencies, read with conversion into a display currency: each
// trade's price is turned into that currency with the row's own exchange rate, whichever way
// round the broker writes it.
TEST(BrokerExports, ConvertTradesInOtherCurrenciesWhenAsked) {
  // Dollars at 1.25 to the pound (the total tells the rate divides), pence, pounds, euros with
  // no rate, and a rate written the other way round (0.8 pounds a dollar, as the total shows).
  const std::string several_currencies =
      "Action,Time,ISIN,Ticker,Name,No. of shares,Price / share,Currency (Price / share),"
      "Exchange rate,Total,Currency (Total)\n"
      "Market buy,2024-01-02 10:00:00,US0378331005,AAPL,Apple,10,200.00,USD,1.25,1601.00,GBP\n"
      "Market buy,2024-01-03 10:00:00,GB00BH4HKS39,VOD,Vodafone,100,125.5,GBX,100.00,125.50,GBP\n"
      "Market buy,2024-01-04 10:00:00,GB0008706128,LLOY,Lloyds,10,50.00,GBP,1.00,500.00,GBP\n"
      "Market buy,2024-01-05 10:00:00,DE0007164600,SAP,SAP,5,100.00,EUR,,,GBP\n"
      "Market buy,2024-01-08 10:00:00,US5949181045,MSFT,Microsoft,8,400.00,USD,0.80,3200.00,GBP\n";
  const std::string fx_to_base =
      "\"CurrencyPrimary\",\"FXRateToBase\",\"Symbol\",\"Description\",\"TradeDate\","
      "\"Buy/Sell\",\"Quantity\",\"TradePrice\"\n"
      "\"USD\",\"0.8\",\"AAPL\",\"APPLE INC\",\"2024-01-02\",\"BUY\",\"10\",\"200\"\n"
      "\"GBP\",\"1\",\"VOD\",\"VODAFONE\",\"2024-01-03\",\"BUY\",\"100\",\"1.255\"\n";
  const std::string no_rate =
      "SAP: 1 order priced in EUR gave no exchange rate into GBP, so "
      "its price was kept as written. Check the average price against "
      "your broker.";
  struct Row {
    const char* name;
    std::string csv;
    std::optional<std::string> currency;  // null: conversion off
    Strings holdings;
    Strings messages;
  } rows[] = {
      {"several currencies, into pounds",
       several_currencies,
       "GBP",
       {"AAPL|Apple|160.0000|10.0000|2024-01-02|~", "VOD|Vodafone|1.2550|100.0000|2024-01-03|~",
        "LLOY|Lloyds|50.0000|10.0000|2024-01-04|~", "SAP|SAP|100.0000|5.0000|2024-01-05|~",
        "MSFT|Microsoft|320.0000|8.0000|2024-01-08|~"},
       {no_rate}},
      {"several currencies, conversion off",
       several_currencies,
       std::nullopt,
       {"AAPL|Apple|200.0000|10.0000|2024-01-02|~", "VOD|Vodafone|125.5000|100.0000|2024-01-03|~",
        "LLOY|Lloyds|50.0000|10.0000|2024-01-04|~", "SAP|SAP|100.0000|5.0000|2024-01-05|~",
        "MSFT|Microsoft|400.0000|8.0000|2024-01-08|~"},
       {}},
      // The account is in pounds: its rates lead there, not to euros. Euro prices need none.
      {"an account in another currency than the display one",
       several_currencies,
       "EUR",
       {"AAPL|Apple|200.0000|10.0000|2024-01-02|~", "VOD|Vodafone|125.5000|100.0000|2024-01-03|~",
        "LLOY|Lloyds|50.0000|10.0000|2024-01-04|~", "SAP|SAP|100.0000|5.0000|2024-01-05|~",
        "MSFT|Microsoft|400.0000|8.0000|2024-01-08|~"},
       {"AAPL: 1 order priced in USD gave no exchange rate into EUR, so its price was kept as "
        "written. Check the average price against your broker.",
        "VOD: 1 order priced in GBX gave no exchange rate into EUR, so its price was kept as "
        "written. Check the average price against your broker.",
        "LLOY: 1 order priced in GBP gave no exchange rate into EUR, so its price was kept as "
        "written. Check the average price against your broker.",
        "MSFT: 1 order priced in USD gave no exchange rate into EUR, so its price was kept as "
        "written. Check the average price against your broker."}},
      // The currency in the unnamed column after the price, the total's after the total.
      {"DEGIRO, into euros",
       DEGIRO_TRANSACTIONS,
       "EUR",
       {"US0378331005|APPLE INC|171.4461|15.0000|2024-01-02|~",
        "IE00B3RBWM25|VANGUARD FTSE AW|106.4277|13.0000|2024-01-05|~"},
       {}},
      {"a rate to the base currency, no totals",
       fx_to_base,
       "GBP",
       {"AAPL|APPLE INC|160.0000|10.0000|2024-01-02|~",
        "VOD|VODAFONE|1.2550|100.0000|2024-01-03|~"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<csv_import::PriceConversion> conversion;
    if (row.currency) conversion = csv_import::PriceConversion{*row.currency};
    auto r = csv_import::parse_holdings_csv(row.csv, conversion);
    EXPECT_EQ(holdings_of(r), row.holdings);
    EXPECT_EQ(r.messages, row.messages);
  }
}

}  // namespace
