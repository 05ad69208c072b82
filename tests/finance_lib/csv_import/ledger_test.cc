/*
 * Feeds small CSV ledgers through the importer and compares the resulting holdings and notes as
 * text. One test checks column detection by itself; the parsing tests go through net, which reads
 * the CSV, detects its columns, parses the rows with that map and renders the holdings through
 * describe. Many cases sit in tables whose row name is traced on failure. Expected strings are
 * exact, so a change to a note's wording, to the arithmetic or to the order of holdings shows up
 * here.
 */
#include "finance_lib/csv_import/ledger_internal.h"

#include <charconv>

#include <gtest/gtest.h>

namespace {

using csv_import::ColumnMap;
using csv_import::LedgerPositions;

// Renders a double in the shortest form that reads back as the same value, so 150 gives "150" and
// 1000/30 gives "33.333333333333336". A tiny change in the arithmetic can therefore change the
// expected text.
std::string number(double v) {
  // The shortest form of a double needs far fewer than 64 characters, so the conversion has room.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string must be cut at the returned end pointer.
  return std::string(buf, end);
}

// "symbol|name|avg_price|units|buy_date|current_value", "~" for null.
std::string describe(const records::Holding& h) {
  // Null becomes "~" while an empty string stays empty, so an expected value can tell a missing
  // title or date from a blank one.
  auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("~"); };
  return text(h.symbol) + "|" + text(h.name) + "|" + number(h.avg_price) + "|" + number(h.units) +
         "|" + text(h.buy_date) + "|" + (h.current_value ? number(*h.current_value) : "~");
}

// Outcome of one import in comparable form: the holdings in the order the parser returned them,
// and its notes unchanged.
struct Netted {
  std::vector<std::string> holdings;
  std::vector<std::string> notes;
};

// Runs the whole import chain on one CSV text. The map has to come from the same table's header,
// because the parser finds its fields through it.
Netted net(const std::string& csv) {
  auto table = csv_import::read_csv(csv);
  auto map = csv_import::_detect_transaction_columns(table.fieldnames);
  // EXPECT is used because gtest's ASSERT macros need a function returning void. It records the
  // failure and carries on, so the early return below is what keeps an empty map from being
  // dereferenced.
  EXPECT_TRUE(map.has_value()) << "not detected as a ledger";
  if (!map) return {};
  LedgerPositions p = csv_import::_parse_transactions(table, *map);
  Netted out;
  for (const auto& h : p.holdings) out.holdings.push_back(describe(h));
  out.notes = p.notes;
  return out;
}

using Strings = std::vector<std::string>;

// Expected entries are written with direction first, then date, ticker, title and quantity in
// header order, then price, row_type and dividend_quantity. In the "Fill Price", "Trade Date"
// header the date entry thus precedes the price although its column comes later. Preferred names
// beat position: "Side" wins over an earlier "Type", which then serves only as row_type. Among
// equally good names the leftmost wins, so "Units" is taken before "Shares".
TEST(DetectTransactionColumns, SelectionRulesAndEntryOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> header;
    // Nothing means the header is refused: here because direction, price or date has no matching
    // column, because ISIN is the only ticker candidate and there is no order reference, or
    // because the header is empty.
    std::optional<ColumnMap> expected;
  } rows[] = {
      {"action ledger",
       {"Action", "Time", "Ticker", "Name", "No. of shares", "Price / share"},
       ColumnMap{{"direction", "Action"},
                 {"date", "Time"},
                 {"ticker", "Ticker"},
                 {"title", "Name"},
                 {"quantity", "No. of shares"},
                 {"price", "Price / share"},
                 {"row_type", "Action"}}},
      {"buy/sell ledger with account-currency price and dividend quantity",
       {"Date", "Category", "Buy/Sell", "Ticker", "Quantity", "Price",
        "Price per share in account currency", "Dividend eligible quantity"},
       ColumnMap{{"direction", "Buy/Sell"},
                 {"date", "Date"},
                 {"ticker", "Ticker"},
                 {"quantity", "Quantity"},
                 {"price", "Price per share in account currency"},
                 {"row_type", "Category"},
                 {"dividend_quantity", "Dividend eligible quantity"}}},
      {"primary direction name beats an earlier fallback",
       {"Type", "Symbol", "Side", "Qty", "Fill Price", "Trade Date", "Side"},
       ColumnMap{{"direction", "Side"},
                 {"ticker", "Symbol"},
                 {"quantity", "Qty"},
                 {"date", "Trade Date"},
                 {"price", "Fill Price"},
                 {"row_type", "Type"}}},
      {"first matching column wins",
       {"Direction", "Ticker", "Symbol", "Units", "Shares", "Price", "Avg Price", "Timestamp",
        "Date"},
       ColumnMap{{"direction", "Direction"},
                 {"ticker", "Ticker"},
                 {"quantity", "Units"},
                 {"date", "Timestamp"},
                 {"price", "Price"}}},
      // Further brokers' names are tried only when none of the usual names is found.
      {"usual names beat the further ones wherever they stand",
       {"Trans Code", "Type", "Ticker", "Quantity", "TradePrice", "Price", "Run Date", "Date"},
       ColumnMap{{"direction", "Type"},
                 {"ticker", "Ticker"},
                 {"quantity", "Quantity"},
                 {"date", "Date"},
                 {"price", "Price"},
                 {"row_type", "Type"}}},
      {"further names alone",
       {"Activity Date", "Instrument", "Trans Code", "Quantity", "T. Price"},
       ColumnMap{{"direction", "Trans Code"},
                 {"date", "Activity Date"},
                 {"ticker", "Instrument"},
                 {"quantity", "Quantity"},
                 {"price", "T. Price"}}},
      {"an order reference makes the quantity's sign the direction",
       {"Date", "Product", "ISIN", "Quantity", "Price", "Order ID"},
       ColumnMap{{"direction", "Quantity"},
                 {"date", "Date"},
                 {"title", "Product"},
                 {"ticker", "ISIN"},
                 {"quantity", "Quantity"},
                 {"price", "Price"}}},
      {"a direction column wins over the order reference",
       {"Date", "Symbol", "ISIN", "Side", "Quantity", "Price", "Order ID"},
       ColumnMap{{"direction", "Side"},
                 {"date", "Date"},
                 {"ticker", "Symbol"},
                 {"quantity", "Quantity"},
                 {"price", "Price"}}},
      {"ISIN is no ticker without an order reference",
       {"Type", "ISIN", "Quantity", "Price", "Date"},
       std::nullopt},
      {"no direction column", {"Ticker", "Name", "Quantity", "Price", "Date"}, std::nullopt},
      {"no price column", {"Side", "Ticker", "Quantity", "Cost", "Date"}, std::nullopt},
      {"no date column", {"Side", "Ticker", "Quantity", "Price"}, std::nullopt},
      {"no columns", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both sides are optionals, so a row expecting nullopt fails as soon as some map comes back.
    EXPECT_EQ(csv_import::_detect_transaction_columns(row.header), row.expected);
  }
}

// Ten units at 100 and ten at 200 give 20 units at an average of 150. The dividend row reports 20,
// which agrees with the units held on its date, so nothing is corrected. The sale of 5 leaves 15
// units and does not move the average, whatever its price.
TEST(ParseTransactions, ActionLedgerReadsBuysSellsAndDividends) {
  auto r =
      net("Action,Time,Ticker,Name,No. of shares,Price / share\n"
          "Deposit,2021-01-01 09:00:00,,,,\n"
          "Market buy,2021-01-10 10:00:00,VUSA,Vanguard S&P 500,10,100\n"
          "Limit buy,2021-02-10 10:00:00,VUSA,,10,200\n"
          "Dividend (Ordinary),2021-03-01 10:00:00,VUSA,,20,0.5\n"
          "Market sell,2021-04-10 10:00:00,VUSA,,5,300\n"
          "Interest on cash,2021-04-11 10:00:00,VUSA,,1,1\n"
          "Market buy,2021-05-01 10:00:00,TSLA,Tesla,not a number,10\n");
  EXPECT_EQ(r.holdings, Strings{"VUSA|Vanguard S&P 500|150|15|2021-01-10|~"});
  // The deposit, the interest and the TSLA buy with its unreadable quantity are passed over
  // silently: they give neither a holding nor a note.
  EXPECT_EQ(r.notes, Strings{});
}

// A dividend figure replaces the units held on its date, and later orders are added on top. Orders
// up to 2022-06-01 give 10 units, the record says 20, and the later buy of 5 makes 25. The money
// spent stays 10 * 100 + 5 * 60 = 1300, so the average becomes 1300 / 25 = 52.
TEST(ParseTransactions, BuySellLedgerCorrectsASplitFromDividendQuantity) {
  auto r =
      net("Date,Category,Buy/Sell,Ticker,Quantity,Price per share in account currency,"
          "Dividend eligible quantity\n"
          "2021-01-10,Trade,BUY,ABC,10,100,\n"
          "2022-06-01,Dividend,,ABC,,0.12,20\n"
          "2022-07-01,Trade,BUY,ABC,5,60,\n");
  EXPECT_EQ(r.holdings, Strings{"ABC|~|52|25|2021-01-10|~"});
  // The note gives the uncorrected total of 15 next to the record of 20 and the final 25, each
  // with four decimals.
  EXPECT_EQ(r.notes,
            Strings{"ABC: order history implied 15.0000 units but dividend records show 20.0000 "
                    "held as of 2022-06-01 - likely a stock split happened, so units were "
                    "corrected to 25.0000 using the dividend figure. Double-check this one "
                    "against your broker."});
}

// Shared header of the netting cases. A trade row leaves the last field empty; a dividend row
// leaves name, quantity and price empty and puts its share count last. Dropping a comma from a row
// would shift its values into the wrong columns.
const char* const LEDGER = "Date,Side,Ticker,Name,Quantity,Price,Dividend eligible quantity\n";

// Buys add units and cost, while a sell removes units at the running average, so its own price
// does not matter. A remainder of 0.0001 or less, negative included, counts as fully sold and
// gives a note in place of a holding. A row with an unreadable quantity or price is ignored, but
// orders whose product overflows, such as 1e300 * 1e300, drop that ticker alone with a note and
// leave BBB intact.
TEST(ParseTransactions, NettingCases) {
  // The latest dated dividend record is the one compared, and on equal dates the later row wins. A
  // gap of up to 2 % is tolerated: 10.2 against 10 held changes nothing, while 40 against 10
  // corrects the units and spreads the cost of 1000 to 25 each. The comparison needs a dated
  // record and a trade on or before that date.
  struct Row {
    const char* name;
    // File order need not be date order: trades are sorted by date before netting, undated ones
    // first, and ties keep their file order. That is why a sell listed above its earlier buy still
    // nets to 5 units, and why the title dated last wins even when it is the first row.
    std::string rows;
    // Holdings follow the order of each ticker's first trade, not of its first row: ZZZ opens its
    // case with a dividend yet comes last.
    Strings holdings;
    Strings notes;
  } rows[] = {
      {"average cost survives a sell",
       "2021-01-01,BUY,AAA,,10,100,\n2021-01-02,BUY,AAA,,10,200,\n2021-01-03,SELL,AAA,,5,1,\n",
       {"AAA|~|150|15|2021-01-01|~"},
       {}},
      {"fully sold",
       "2021-01-01,BUY,AAA,,10,100,\n2021-01-02,SELL,AAA,,10,120,\n",
       {},
       {"AAA: fully sold (no remaining position) \xE2\x80\x94 skipped."}},
      {"0.0001 units left counts as sold",
       "2021-01-01,BUY,AAA,,1.0001,100,\n2021-01-02,SELL,AAA,,1,120,\n",
       {},
       {"AAA: fully sold (no remaining position) \xE2\x80\x94 skipped."}},
      {"selling more than bought counts as sold",
       "2021-01-01,BUY,AAA,,1,100,\n2021-01-02,SELL,AAA,,3,120,\n",
       {},
       {"AAA: fully sold (no remaining position) \xE2\x80\x94 skipped."}},
      {"a 1 % difference is left alone",
       "2021-01-10,BUY,AAA,,10,100,\n2022-06-01,DIVIDEND,AAA,,,,10.1\n",
       {"AAA|~|100|10|2021-01-10|~"},
       {}},
      {"exactly 2 % is left alone",
       "2021-01-10,BUY,AAA,,10,100,\n2022-06-01,DIVIDEND,AAA,,,,10.2\n",
       {"AAA|~|100|10|2021-01-10|~"},
       {}},
      {"later dividend row on the same date is the record",
       "2021-01-10,BUY,AAA,,10,100,\n2022-06-01,DIVIDEND,AAA,,,,20\n"
       "2022-06-01,DIVIDEND,AAA,,,,40\n",
       {"AAA|~|25|40|2021-01-10|~"},
       {"AAA: order history implied 10.0000 units but dividend records show 40.0000 held as of "
        "2022-06-01 - likely a stock split happened, so units were corrected to 40.0000 using "
        "the dividend figure. Double-check this one against your broker."}},
      {"latest dividend date wins; undated never replaces a dated one",
       "2021-01-10,BUY,AAA,,10,100,\n2022-06-01,DIVIDEND,AAA,,,,20\n"
       "2021-06-01,DIVIDEND,AAA,,,,30\n,DIVIDEND,AAA,,,,99\n",
       {"AAA|~|50|20|2021-01-10|~"},
       {"AAA: order history implied 10.0000 units but dividend records show 20.0000 held as of "
        "2022-06-01 - likely a stock split happened, so units were corrected to 20.0000 using "
        "the dividend figure. Double-check this one against your broker."}},
      {"undated dividend never corrects",
       "2021-01-10,BUY,AAA,,10,100,\n,DIVIDEND,AAA,,,,20\n",
       {"AAA|~|100|10|2021-01-10|~"},
       {}},
      {"dividend before any trade has nothing to compare with",
       "2022-06-01,DIVIDEND,AAA,,,,20\n2023-01-10,BUY,AAA,,10,100,\n",
       {"AAA|~|100|10|2023-01-10|~"},
       {}},
      {"orders on the dividend's date count as held for it",
       "2021-01-01,BUY,AAA,,10,100,\n2022-06-01,BUY,AAA,,10,100,\n"
       "2022-06-01,DIVIDEND,AAA,,,,20\n",
       {"AAA|~|100|20|2021-01-01|~"},
       {}},
      {"dividends alone give nothing", "2022-06-01,DIVIDEND,AAA,,,,20\n", {}, {}},
      {"undated trades sort first and leave no buy date",
       ",BUY,AAA,,10,100,\n,SELL,AAA,,4,1,\n",
       {"AAA|~|100|6|~|~"},
       {}},
      {"first dated buy in date order gives the buy date",
       "2021-05-01,BUY,AAA,,10,100,\n,BUY,AAA,,10,100,\n2021-03-01,BUY,AAA,,10,100,\n",
       {"AAA|~|100|30|2021-03-01|~"},
       {}},
      {"buy date survives a sell-out and rebuy",
       "2021-01-01,BUY,AAA,,10,100,\n2021-02-01,SELL,AAA,,10,100,\n"
       "2021-03-01,BUY,AAA,,5,50,\n",
       {"AAA|~|50|5|2021-01-01|~"},
       {}},
      {"sort is by date and stable",
       "2021-02-01,SELL,AAA,,5,1,\n2021-01-01,BUY,AAA,,10,100,\n",
       {"AAA|~|100|5|2021-01-01|~"},
       {}},
      {"a sell written negative subtracts its size",
       "2021-01-01,BUY,AAA,,10,100,\n2021-01-02,SELL,AAA,,-3,100,\n",
       {"AAA|~|100|7|2021-01-01|~"},
       {}},
      {"a negative sell keeps the average cost of what remains",
       "2021-01-01,BUY,AAA,,10,100,\n2021-01-02,BUY,AAA,,10,200,\n"
       "2021-01-03,SELL,AAA,,-5,1,\n",
       {"AAA|~|150|15|2021-01-01|~"},
       {}},
      {"positive and negative sells net alike",
       "2021-01-01,BUY,AAA,,10,100,\n2021-01-02,SELL,AAA,,-4,100,\n"
       "2021-01-03,SELL,AAA,,6,100,\n",
       {},
       {"AAA: fully sold (no remaining position) \xE2\x80\x94 skipped."}},
      {"tickers are case-sensitive and keep first-trade order",
       "2021-01-01,DIVIDEND,ZZZ,,,,1\n2021-01-01,BUY,aapl,,1,10,\n2021-01-02,BUY,AAPL,,2,20,\n"
       "2021-01-03,BUY,ZZZ,,3,30,\n",
       {"aapl|~|10|1|2021-01-01|~", "AAPL|~|20|2|2021-01-02|~", "ZZZ|~|30|3|2021-01-03|~"},
       {}},
      {"last non-empty title in date order wins",
       "2021-03-01,BUY,AAA, New Name ,1,10,\n2021-01-01,BUY,AAA,Old Name,1,10,\n"
       "2021-04-01,BUY,AAA,,1,10,\n",
       {"AAA|New Name|10|3|2021-01-01|~"},
       {}},
      {"buy tested before sell; other directions and empty tickers ignored",
       "2021-01-01,BUY/SELL,AAA,,1,10,\n2021-01-01,TRANSFER,AAA,,1,10,\n"
       "2021-01-01,BUY,  ,,1,10,\n2021-01-01,market buy, BBB ,,1,10,\n",
       {"AAA|~|10|1|2021-01-01|~", "BBB|~|10|1|2021-01-01|~"},
       {}},
      {"unreadable quantity or price ignores the row",
       "2021-01-01,BUY,AAA,,n/a,10,\n2021-01-01,BUY,AAA,,1,,\n2021-01-01,BUY,AAA,,2,5,\n",
       {"AAA|~|5|2|2021-01-01|~"},
       {}},
      {"correction that leaves no units is skipped",
       "2021-01-10,BUY,AAA,,10,100,\n2022-06-01,DIVIDEND,AAA,,,,0\n",
       {},
       {"AAA: dividend records show 0.0000 held as of 2022-06-01, which with the later orders "
        "leaves 0.0000 units (order history implied 10.0000) \xE2\x80\x94 skipped. Double-check "
        "this one against your broker."}},
      {"amounts too large to add up are skipped",
       "2021-01-01,BUY,AAA,,1e300,1e300,\n2021-01-01,BUY,BBB,,1,2,\n",
       {"BBB|~|2|1|2021-01-01|~"},
       {"AAA: the quantities and prices of its orders are too large to add up \xE2\x80\x94 "
        "skipped."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // rows is a std::string, which is what lets + join it to the C string header.
    auto r = net(LEDGER + row.rows);
    EXPECT_EQ(r.holdings, row.holdings);
    EXPECT_EQ(r.notes, row.notes);
  }
}

// The 10 units bought for 1000 become the 30 from the dividend row, so the average is 1000 / 30.
// The dividend's own price of 0.5 adds nothing to the cost.
TEST(ParseTransactions, DividendQuantityFallsBackToQuantityColumn) {
  // Without a dividend-eligible column the dividend row's own quantity is the figure.
  auto r =
      net("Action,Date,Ticker,Quantity,Price\n"
          "Buy,2021-01-10,AAA,10,100\n"
          "Dividend,2022-06-01,AAA,30,0.5\n");
  EXPECT_EQ(r.holdings, Strings{"AAA|~|33.333333333333336|30|2021-01-10|~"});
  // A fatal check, because indexing an empty notes vector below would be undefined behaviour.
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("dividend records show 30.0000 held as of 2022-06-01"),
            std::string::npos);
}

// Action texts that spell the trade out, a quantity's sign as the direction, and cash rows.
TEST(ParseTransactions, SpeltOutActionsSignedQuantitiesAndCashDividends) {
  // In the first case DGF starts with 10 units costing 100, sells 2 to leave 8 costing 80, then
  // reinvests 1 at 16: 96 / 9 gives 10.666666666666666. BWS has 4 at 5 plus 1 at 10, so 30 / 5 =
  // 6. A "Reinvest Dividend" row without a quantity adds no units. With signed quantities, 10 and
  // -4 leave 6, and rows holding 0 or n/a are ignored.
  struct Row {
    const char* name;
    std::string csv;
    // A 0 in the general quantity column leaves AAA at 10 units, unlike a 0 in the
    // dividend-eligible column of the netting cases, which wipes the position out.
    Strings holdings;
    Strings notes;
  } rows[] = {
      {"the start of a spelt-out action decides before words in the security's name",
       "Action,Date,Ticker,Quantity,Price\n"
       "YOU BOUGHT DIVIDEND GROWTH FUND (DGF),2021-01-01,DGF,10,10\n"
       "you bought buywrite sell fund (BWS),2021-01-01,BWS,4,5\n"
       " YOU SOLD DIVIDEND GROWTH FUND (DGF),2021-02-01,DGF,-2,12\n"
       "REINVESTMENT DIVIDEND GROWTH FUND (DGF),2021-03-01,DGF,1,16\n"
       "Reinvest Shares,2021-03-01,BWS,1,10\n"
       "Reinvest Dividend,2021-03-01,BWS,,\n",
       {"DGF|~|10.666666666666666|9|2021-01-01|~", "BWS|~|6|5|2021-01-01|~"},
       {}},
      {"a cash dividend's quantity of 0 is no share count; any other is",
       "Action,Date,Ticker,Quantity,Price\n"
       "Buy,2021-01-10,AAA,10,100\nDIVIDEND RECEIVED,2022-06-01,AAA,0.000,\n"
       "Buy,2021-01-10,BBB,10,100\nDIVIDEND RECEIVED,2022-06-01,BBB,20,\n",
       {"AAA|~|100|10|2021-01-10|~", "BBB|~|50|20|2021-01-10|~"},
       {"BBB: order history implied 10.0000 units but dividend records show 20.0000 held as of "
        "2022-06-01 - likely a stock split happened, so units were corrected to 20.0000 using "
        "the dividend figure. Double-check this one against your broker."}},
      {"without a direction column the quantity's sign is the direction",
       "Date,ISIN,Quantity,Price,Order ID\n"
       "2021-01-01,IE00X,10,100,a\n2021-02-01,IE00X,-4,120,b\n2021-02-02,IE00X,0,1,c\n"
       "2021-02-03,IE00X,n/a,1,d\n2021-01-01,US00Y,5,20,e\n2021-03-01,US00Y,-5,30,f\n",
       {"IE00X|~|100|6|2021-01-01|~"},
       {"US00Y: fully sold (no remaining position) \xE2\x80\x94 skipped."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = net(row.csv);
    EXPECT_EQ(r.holdings, row.holdings);
    EXPECT_EQ(r.notes, row.notes);
  }
}

}  // namespace
