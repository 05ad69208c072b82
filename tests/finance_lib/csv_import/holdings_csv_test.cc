/*
 * Runs whole CSV files through parse_holdings_csv and checks the holdings, the messages, the
 * matched columns and the date and number readings that come out. A file is taken either as a
 * holdings table, one position per row, or as a ledger, whose buys and sells are netted per
 * ticker. Columns are found by their names or given by the caller, and a choice that can't be used
 * throws a Refusal. The last tests cover the caps on holdings, messages and text length.
 */
#include "finance_lib/csv_import/holdings_csv.h"

#include <charconv>

#include <gtest/gtest.h>

namespace {

using csv_import::ColumnMap;
using csv_import::parse_holdings_csv;
using Strings = std::vector<std::string>;

// Writes the shortest digits that read back as the same double, so 33.9 stays "33.9" and 10 has no
// decimals. A rounding error in an average would show up as extra digits. That form takes at most
// 24 characters, so the buffer can't run out.
std::string number(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// "symbol|name|avg_price|units|buy_date|current_value", "~" for null.
Strings holdings_of(const csv_import::ParseResult& r) {
  // Keeps null apart from empty text: a fund known only by its name must come out with a null
  // symbol, "~", and not with an empty one.
  auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("~"); };
  Strings out;
  for (const auto& h : r.holdings) {
    out.push_back(text(h.symbol) + "|" + text(h.name) + "|" + number(h.avg_price) + "|" +
                  number(h.units) + "|" + text(h.buy_date) + "|" +
                  (h.current_value ? number(*h.current_value) : "~"));
  }
  return out;
}

// Both texts start after the row number, which each case puts in front as "Row N". The escapes are
// the UTF-8 bytes of a long dash, and messages are compared byte for byte.
const char* const SKIPPED_PRICE =
    ": couldn't read a valid avg price and units \xE2\x80\x94 skipped.";
const char* const SKIPPED_NAME = ": no symbol or name \xE2\x80\x94 skipped.";

TEST(ParseHoldingsCsv, HoldingsTableWithEveryColumn) {
  auto r = parse_holdings_csv(
      "Ticker,Name,Quantity,Average Price,Purchase Date,Market Value\n"
      "AAPL,Apple,10,\"1,234.50\",01/02/2023,\xC2\xA3"
      "15000\n");
  // 01/02/2023 comes out as 1 February, since nothing in the file calls for month first. The
  // quoted price loses its thousands comma, and the value its pound sign.
  EXPECT_EQ(holdings_of(r), Strings{"AAPL|Apple|1234.5|10|2023-02-01|15000"});
  EXPECT_EQ(r.messages, Strings{});
  // Maps each field to the header as the file writes it, not to its normalised key, so that the
  // column can be found again in the file.
  EXPECT_EQ(r.matched_columns, (ColumnMap{{"symbol", "Ticker"},
                                          {"name", "Name"},
                                          {"units", "Quantity"},
                                          {"avg_price", "Average Price"},
                                          {"buy_date", "Purchase Date"},
                                          {"current_value", "Market Value"}}));
}

// The expected columns are checked even where no holding comes out: with no usable price column,
// symbol and units are still reported as found. A file with a header but no data row gives the
// same message as an empty file, and no columns at all.
TEST(ParseHoldingsCsv, Cases) {
  struct Row {
    const char* name;
    // Row numbers in messages count the header as row 1 and leave out empty lines. In the
    // row-number case A is row 2, the two-line B is row 3, and C, D and the bare commas are rows 4
    // to 6. The last of these has no symbol either, yet gets the price message, so price and units
    // are checked before symbol and name.
    std::string csv;
    // A total cost is turned into a price per unit: 1,234.50 over 10 units gives 123.45. With 0
    // units there is nothing to divide by, so that row is skipped. In a table with a real price
    // column, zero prices and negative units are kept as they are.
    Strings holdings;
    // Bad prices or units and a missing identity produce a message, while an unreadable date or
    // value just becomes null. Ledger notes on single tickers come before the general note that no
    // position is open.
    Strings messages;
    // A Type column is enough to make a file a ledger, even if its cells say "Stock" and never buy
    // or sell; then both direction and row_type point to that column.
    ColumnMap columns;
  } rows[] = {
      {"first candidate column wins",
       "Symbol,Price,Cost,Units\nVOD,2,3,4\n",
       {"VOD|~|2|4|~|~"},
       {},
       {{"symbol", "Symbol"}, {"avg_price", "Price"}, {"units", "Units"}}},
      {"Amount is units and the value column is optional",
       "Stock, Amount ,Buy Price\nVOD,4,2\n",
       {"VOD|~|2|4|~|~"},
       {},
       {{"symbol", "Stock"}, {"units", " Amount "}, {"avg_price", "Buy Price"}}},
      {"missing columns list every name as written",
       "Symbol,Avg. Price (GBP),Qty,Qty\nVOD,2,3,4\n",
       {},
       {"Couldn't find columns for avg price / units, or a buy/sell transaction ledger. Columns "
        "found: Symbol, Avg. Price (GBP), Qty"},
       {{"symbol", "Symbol"}, {"units", "Qty"}}},
      {"further brokers' names only where the usual ones find nothing",
       "Symbol,Average Cost Basis,Price,Position,Units,PositionValue\nA,1,2,3,4,5\n",
       {"A|~|2|4|~|5"},
       {},
       {{"symbol", "Symbol"},
        {"avg_price", "Price"},
        {"units", "Units"},
        {"current_value", "PositionValue"}}},
      {"a total cost is not used beside an average price",
       "Symbol,Avg Price,Cost Basis,Qty\nA,2,30,10\n",
       {"A|~|2|10|~|~"},
       {},
       {{"symbol", "Symbol"}, {"avg_price", "Avg Price"}, {"units", "Qty"}}},
      {"a total cost alone is spread over the units",
       "Symbol,Cost Basis Total,Quantity\nA,\"$1,234.50\",10\nB,5,0\n",
       {"A|~|123.45|10|~|~"},
       {"Row 3" + std::string(SKIPPED_PRICE)},
       {{"symbol", "Symbol"}, {"units", "Quantity"}, {"avg_price", "Cost Basis Total"}}},
      {"header only", "Ticker,Price,Units\n", {}, {"No header row found in file."}, {}},
      {"empty file", "", {}, {"No header row found in file."}, {}},
      {"empty first line",
       "\nTicker,Price,Units\nA,1,1\n",
       {},
       {"No header row found in file."},
       {}},
      {"row numbers count records, not lines or empty lines",
       "Ticker,Price,Units\nA,N/A,1\n\n\"B\nb\",1,1\n\nC,1,\nD,,\n,,\n",
       {"B\nb|~|1|1|~|~"},
       {"Row 2" + std::string(SKIPPED_PRICE), "Row 4" + std::string(SKIPPED_PRICE),
        "Row 5" + std::string(SKIPPED_PRICE), "Row 6" + std::string(SKIPPED_PRICE)},
       {{"symbol", "Ticker"}, {"avg_price", "Price"}, {"units", "Units"}}},
      {"no symbol or name",
       "Ticker,Name,Price,Units\n  ,,1,2\nA,,1,2\n",
       {"A|~|1|2|~|~"},
       {"Row 2" + std::string(SKIPPED_NAME)},
       {{"symbol", "Ticker"}, {"name", "Name"}, {"avg_price", "Price"}, {"units", "Units"}}},
      {"name only imports with a null symbol",
       "Security,Cost,Shares\n Global Fund ,1.5,100\n",
       {"~|Global Fund|1.5|100|~|~"},
       {},
       {{"name", "Security"}, {"avg_price", "Cost"}, {"units", "Shares"}}},
      {"short rows read missing cells as null, long rows are read normally",
       "Ticker,Price,Units,Date,Value\nA,1,2\nB,1,2,2024-01-02,7,extra,cells\nC,1\n",
       {"A|~|1|2|~|~", "B|~|1|2|2024-01-02|7"},
       {"Row 4" + std::string(SKIPPED_PRICE)},
       {{"symbol", "Ticker"},
        {"avg_price", "Price"},
        {"units", "Units"},
        {"buy_date", "Date"},
        {"current_value", "Value"}}},
      {"unreadable date and value give null silently; zero and negatives are kept",
       "Ticker,Price,Units,Trade Date,Valuation\nA,0,-3,05/03/24,n/a\n",
       {"A|~|0|-3|~|~"},
       {},
       {{"symbol", "Ticker"},
        {"avg_price", "Price"},
        {"units", "Units"},
        {"buy_date", "Trade Date"},
        {"current_value", "Valuation"}}},
      {"holdings export with a Type column is read as a ledger",
       "Type,Ticker,Quantity,Price,Date\nStock,AAPL,10,100,2024-01-02\n",
       {},
       {"Found what looks like a transaction history, but no open positions came out of it."},
       {{"direction", "Type"},
        {"ticker", "Ticker"},
        {"quantity", "Quantity"},
        {"date", "Date"},
        {"price", "Price"},
        {"row_type", "Type"}}},
      {"ledger notes come before the caller's",
       "Side,Ticker,Quantity,Price,Date\nBUY,X,1,1,2024-01-02\nSELL,X,1,1,2024-01-03\n",
       {},
       {"X: fully sold (no remaining position) \xE2\x80\x94 skipped.",
        "Found what looks like a transaction history, but no open positions came out of it."},
       {{"direction", "Side"},
        {"ticker", "Ticker"},
        {"quantity", "Quantity"},
        {"date", "Date"},
        {"price", "Price"}}},
      {"ledger holdings",
       "Side,Ticker,Name,Quantity,Price,Date\nBUY,X,Ex,2,3,2024-01-02\n",
       {"X|Ex|3|2|2024-01-02|~"},
       {},
       {{"direction", "Side"},
        {"ticker", "Ticker"},
        {"title", "Name"},
        {"quantity", "Quantity"},
        {"date", "Date"},
        {"price", "Price"}}},
      // A ledger is netted as its records are read: cells whose quoting is undone and cells
      // read as written must name the same ticker, and a header with no data row is no file.
      {"doubled quotes, text after a closing quote and quoted amounts",
       "Date,Side,Ticker,Name,Quantity,Price\r\n"
       "2021-01-02,BUY,\"A\"\"B\",\"New \"\"X\"\" plc\"tail,1,20\r\n"
       "2021-01-01,BUY,\"A\"\"B\",Old,\"1\",\"1,0\"\r\n"
       "\"2021-01-03\",\"SELL\",A\"B,,1,5\r\n",
       // "1,0" has a decimal comma, so the whole file is read with them.
       {"A\"B|New \"X\" plctail|10.5|1|2021-01-01|~"},
       {},
       {{"direction", "Side"},
        {"date", "Date"},
        {"ticker", "Ticker"},
        {"title", "Name"},
        {"quantity", "Quantity"},
        {"price", "Price"}}},
      {"ledger header followed by empty lines only",
       "Date,Side,Ticker,Quantity,Price\n\n\r\n",
       {},
       {"No header row found in file."},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // In the quoting case the buys are 1 at 1.0 and 1 at 20, an average of 21 / 2 = 10.5. The sale
    // takes one unit and leaves the average alone. Were "1,0" read as 10, the average would be 15,
    // so this case also proves the number style.
    auto r = parse_holdings_csv(row.csv);
    EXPECT_EQ(holdings_of(r), row.holdings);
    EXPECT_EQ(r.messages, row.messages);
    EXPECT_EQ(r.matched_columns, row.columns);
  }
}

// Thousands of tickers whose orders interleave: each still nets only its own orders, and the
// tickers come out in the order of their first trade.
TEST(ParseHoldingsCsv, LedgerWithManyInterleavedTickers) {
  constexpr int TICKERS = 3000;
  std::string csv = "Date,Side,Ticker,Quantity,Price\n";
  // Round 0 buys 1 unit on 3 January, round 1 buys 2 on the 2nd and round 2 buys 3 on the 1st.
  // Each ticker thus ends with 6 units and a first buy date taken from the last round.
  for (int round = 0; round < 3; ++round) {
    // Counting down makes T2999 the first ticker traded, so neither a sort by name nor by number
    // would give the expected order.
    for (int i = TICKERS - 1; i >= 0; --i) {
      // Later rounds carry earlier dates, so each ticker's orders must be sorted back.
      csv += "2021-01-0" + std::to_string(3 - round) + ",BUY,T" + std::to_string(i) + "," +
             std::to_string(round + 1) + "," + std::to_string(i + 1) + "\n";
    }
  }
  auto r = parse_holdings_csv(csv);
  // Stops the test on a wrong count, because the loop below indexes into the holdings.
  ASSERT_EQ(r.holdings.size(), static_cast<size_t>(TICKERS));
  EXPECT_EQ(r.messages, Strings{});
  for (int i = 0; i < TICKERS; ++i) {
    const auto& h = r.holdings[static_cast<size_t>(TICKERS - 1 - i)];
    SCOPED_TRACE("T" + std::to_string(i));
    EXPECT_EQ(h.symbol, "T" + std::to_string(i));
    EXPECT_EQ(h.units, 6);
    // Ticker i costs i + 1 in all three rounds, so its average is that same whole number and can
    // be compared exactly.
    EXPECT_EQ(h.avg_price, i + 1);
    EXPECT_EQ(h.buy_date, "2021-01-01");
  }
}

// How a whole file's dates and numbers are read: each row is a small file, and the readings
// are "month_first"/"day_first" and "decimal_comma"/"decimal_point".
TEST(ParseHoldingsCsv, OneReadingPerFile) {
  // A style other than the default needs at least one cell that fits only that style and none that
  // fits only the other. 12/25/2024 alone turns 03/04/2024 into 4 March, but one 25/12/2024
  // anywhere turns it back to 3 April. In the same way "33,9" is 33.9 by itself, but 339 once
  // "1,234.50" appears in the file. Only columns in use give evidence; rows that are skipped or
  // ignored still do.
  struct Row {
    const char* name;
    std::string csv;
    // In the first ledger case 10 at 100 and 10 at 200 average 150, and selling 5 leaves 15. Month
    // first makes 5 February the first buy; day first would make it 3 April. In the split case, 10
    // units at 100 meet a dividend paid on 20 units, so they become 20 at 50. Five more at 60 then
    // give 1300 / 25 = 52. Read day first, that dividend would fall after the second buy and see
    // 15 units held.
    Strings holdings;
    // Compared apart from the holdings because some files come out the same under either style: an
    // ISO date reads alike both ways, yet the file must still report day first.
    std::string readings;
  } rows[] = {
      // Dates.
      {"one month-first-only date makes the whole column month first",
       "Ticker,Price,Units,Date\nA,1,1,03/04/2024\nB,1,1,12/25/2024\n",
       {"A|~|1|1|2024-03-04|~", "B|~|1|1|2024-12-25|~"},
       "month_first decimal_point"},
      {"a day-first-only date anywhere keeps day first",
       "Ticker,Price,Units,Date\nA,1,1,03/04/2024\nB,1,1,12/25/2024\nC,1,1,25/12/2024\n",
       {"A|~|1|1|2024-04-03|~", "B|~|1|1|2024-12-25|~", "C|~|1|1|2024-12-25|~"},
       "day_first decimal_point"},
      {"ambiguous dates alone stay day first",
       "Ticker,Price,Units,Date\nA,1,1,03/04/2024\nB,1,1,01/02/2024\n",
       {"A|~|1|1|2024-04-03|~", "B|~|1|1|2024-02-01|~"},
       "day_first decimal_point"},
      {"a skipped row is evidence too, and a time after the date counts",
       "Ticker,Price,Units,Date\nA,1,1,03/04/2024\nB,n/a,1,12/25/2024 10:30\n",
       {"A|~|1|1|2024-03-04|~"},
       "month_first decimal_point"},
      {"in a month-first file other forms read as usual",
       "Ticker,Price,Units,Date\nA,1,1,12/25/2024\nB,1,1,2024-01-05\nC,1,1,05-01-2024\n",
       {"A|~|1|1|2024-12-25|~", "B|~|1|1|2024-01-05|~", "C|~|1|1|2024-01-05|~"},
       "month_first decimal_point"},
      {"ISO dates decide nothing",
       "Ticker,Price,Units,Date\nA,1,1,2024-12-25\n",
       {"A|~|1|1|2024-12-25|~"},
       "day_first decimal_point"},
      {"ledger: month first orders the trades and sets the first buy date",
       "Date,Action,Symbol,Quantity,Price\n03/04/2024,Buy,X,10,100\n02/05/2024,Buy,X,10,200\n"
       "12/20/2024,Sell,X,5,300\n",
       {"X|~|150|15|2024-02-05|~"},
       "month_first decimal_point"},
      {"ledger: a month-first date on an ignored row counts",
       "Date,Action,Symbol,Quantity,Price\n03/04/2024,Buy,X,10,100\n02/05/2024,Buy,X,10,200\n"
       "12/20/2024,Interest,,,\n",
       {"X|~|150|20|2024-02-05|~"},
       "month_first decimal_point"},
      {"ledger: the split checkpoint is read month first",
       "Date,Action,Symbol,Quantity,Price\n01/10/2021,Buy,X,10,100\n02/06/2021,Dividend,X,20,\n"
       "03/05/2021,Buy,X,5,60\n12/31/2021,Interest,X,,\n",
       {"X|~|52|25|2021-01-10|~"},
       "month_first decimal_point"},
      // Numbers.
      {"decimal commas: points and spaces group thousands",
       "Ticker,Price,Units,Value\nA,\"33,9\",\"1.234\",\"1 234,50\"\nB,\"0,25\",4,1\n",
       {"A|~|33.9|1234|~|1234.5", "B|~|0.25|4|~|1"},
       "day_first decimal_comma"},
      {"an English amount anywhere keeps decimal points",
       "Ticker,Price,Units,Value\nA,\"33,9\",1,1\nB,\"1,234.50\",1,1\n",
       {"A|~|339|1|~|1", "B|~|1234.5|1|~|1"},
       "day_first decimal_point"},
      {"ambiguous amounts alone keep decimal points",
       "Ticker,Price,Units\nA,\"1,234\",1\nB,1.234,1\n",
       {"A|~|1234|1|~|~", "B|~|1.234|1|~|~"},
       "day_first decimal_point"},
      {"English file unchanged",
       "Ticker,Price,Units,Date\nA,\"1,234.50\",10,01/02/2023\n",
       {"A|~|1234.5|10|2023-02-01|~"},
       "day_first decimal_point"},
      {"a decimal comma in an unused column decides nothing",
       "Ticker,Price,Units,Fee\nA,\"1,234\",1,\"0,5\"\n",
       {"A|~|1234|1|~|~"},
       "day_first decimal_point"},
      {"ledger with decimal commas and a negative sell",
       "Date,Side,Ticker,Quantity,Price\n2024-01-02,BUY,X,10,\"33,9\"\n"
       "2024-01-03,SELL,X,-4,\"35,1\"\n",
       {"X|~|33.9|6|2024-01-02|~"},
       "day_first decimal_comma"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = parse_holdings_csv(row.csv);
    EXPECT_EQ(holdings_of(r), row.holdings);
    // Spelling both flags out in one string lets a failure show which of the two readings went
    // wrong.
    EXPECT_EQ(std::string(r.readings.month_first ? "month_first" : "day_first") + " " +
                  (r.readings.decimal_comma ? "decimal_comma" : "decimal_point"),
              row.readings);
  }
}

// Layouts whose columns are not found by their names are read with the columns the user chose.
TEST(ParseHoldingsCsv, ChosenColumns) {
  // The fields chosen decide the kind of file: symbol, avg_price and units make a table; ticker,
  // quantity and direction make a ledger. Date and number styles are still worked out from the
  // cells, so 12/30/2024 makes the first case month first and "0,75" gives it decimal commas.
  struct Row {
    const char* name;
    std::string csv;
    // One column may serve two fields. With Quantity as the direction too, 10 is a buy and -4 a
    // sell, leaving 6 at 100. The dividend's quantity is positive as well, so its sign alone would
    // pass for a purchase; row_type is what keeps it out. It was paid on 10 units, the number
    // held, so it implies no split.
    ColumnMap chosen;
    Strings holdings;
    // Holds the chosen columns only. In the second case Price is also a name the parser knows, but
    // Cost was chosen, so the price is 3 and Price isn't listed.
    ColumnMap matched;
  } rows[] = {
      {"holdings table, in field order",
       "Code,Held,Paid per unit,Bought\nVOD,100,\"0,75\",03/04/2024\nBP,10,\"4,5\",12/30/2024\n",
       {{"units", "Held"},
        {"symbol", "Code"},
        {"avg_price", "Paid per unit"},
        {"buy_date", "Bought"}},
       {"VOD|~|0.75|100|2024-03-04|~", "BP|~|4.5|10|2024-12-30|~"},
       {{"symbol", "Code"},
        {"avg_price", "Paid per unit"},
        {"units", "Held"},
        {"buy_date", "Bought"}}},
      {"the choice wins over detection",
       "Ticker,Price,Units,Cost\nA,1,2,3\n",
       {{"symbol", "Ticker"}, {"avg_price", "Cost"}, {"units", "Units"}},
       {"A|~|3|2|~|~"},
       {{"symbol", "Ticker"}, {"avg_price", "Cost"}, {"units", "Units"}}},
      // Flex-query trades: no date column by a known name, sells negative.
      {"ledger",
       "Symbol,Description,TradeDate,Quantity,TradePrice,Buy/Sell\n"
       "AAPL,APPLE INC,2024-01-02,10,150,BUY\nAAPL,APPLE INC,2024-02-01,-4,160,SELL\n",
       {{"ticker", "Symbol"},
        {"date", "TradeDate"},
        {"quantity", "Quantity"},
        {"price", "TradePrice"},
        {"direction", "Buy/Sell"},
        {"title", "Description"}},
       {"AAPL|APPLE INC|150|6|2024-01-02|~"},
       {{"direction", "Buy/Sell"},
        {"ticker", "Symbol"},
        {"title", "Description"},
        {"quantity", "Quantity"},
        {"date", "TradeDate"},
        {"price", "TradePrice"}}},
      // The quantity chosen as the direction: its sign tells buys from sells, and a row the
      // type column calls a dividend is still one.
      {"ledger signed by its quantity",
       "Date,Type,ISIN,Quantity,Price\n2021-01-10,Trade,IE00X,10,100\n"
       "2022-06-01,Dividend,IE00X,10,\"0,5\"\n2022-07-01,Trade,IE00X,-4,120\n",
       {{"ticker", "ISIN"},
        {"date", "Date"},
        {"quantity", "Quantity"},
        {"price", "Price"},
        {"direction", "Quantity"},
        {"row_type", "Type"}},
       {"IE00X|~|100|6|2021-01-10|~"},
       {{"direction", "Quantity"},
        {"ticker", "ISIN"},
        {"quantity", "Quantity"},
        {"date", "Date"},
        {"price", "Price"},
        {"row_type", "Type"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = parse_holdings_csv(row.csv, row.chosen);
    EXPECT_EQ(holdings_of(r), row.holdings);
    EXPECT_EQ(r.messages, Strings{});
    EXPECT_EQ(r.matched_columns, row.matched);
  }
}

// A bad choice throws, unlike a bad file, which only fills the messages. The unknown-field and
// mixed-kinds rows lack required fields as well, so their expected texts show that those two
// checks come before the ones for missing fields.
TEST(ParseHoldingsCsv, ChosenColumnsThatCannotBeUsed) {
  const std::string csv = "Code,Held,Paid\nVOD,1,2\n";
  struct Row {
    const char* name;
    ColumnMap chosen;
    std::string message;
  } rows[] = {
      {"a column the file lacks",
       {{"symbol", "Code"}, {"units", "Held"}, {"avg_price", "Price"}},
       "The file has no column \"Price\" (chosen for avg_price). Its columns are: Code, Held, "
       "Paid"},
      {"unknown field", {{"colour", "Code"}}, "Unknown field \"colour\" in the chosen columns."},
      {"mixed kinds",
       {{"symbol", "Code"}, {"quantity", "Held"}},
       "The chosen columns mix a holdings table's fields with a transaction ledger's."},
      {"table without units",
       {{"symbol", "Code"}, {"avg_price", "Paid"}},
       "Choose a column for units."},
      {"table without symbol or name",
       {{"units", "Held"}, {"avg_price", "Paid"}},
       "Choose a column for symbol or name."},
      {"ledger without a date",
       {{"ticker", "Code"}, {"quantity", "Held"}, {"price", "Paid"}, {"direction", "Code"}},
       "Choose a column for date."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      parse_holdings_csv(csv, row.chosen);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining choices are still tried.
      ADD_FAILURE() << "no error";
    } catch (const common::Refusal& e) {
      EXPECT_EQ(e.kind, common::RefusalKind::column_choice);
      EXPECT_EQ(e.field, "columns");
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

// A name in two sets would let one header answer for two fields, and which field got the column
// would then hang on the order of lookup.
TEST(ParseHoldingsCsv, SynonymSetsShareNoName) {
  // A copy, since the fallbacks and the total-cost names are added to it below. Those must not
  // clash with the usual names either.
  auto sets = csv_import::detail::HOLDING_COLUMN_SYNONYMS;
  ASSERT_EQ(sets.size(), 6u);
  const auto& fallbacks = csv_import::detail::HOLDING_COLUMN_FALLBACKS;
  sets.insert(sets.end(), fallbacks.begin(), fallbacks.end());
  sets.push_back({"total cost", csv_import::detail::TOTAL_COST_NAMES});
  for (size_t a = 0; a < sets.size(); ++a) {
    // Starting at a + 1 compares each pair of sets once and never a set with itself.
    for (size_t b = a + 1; b < sets.size(); ++b) {
      for (auto name : sets[a].names) {
        SCOPED_TRACE(std::string(sets[a].field) + "/" + sets[b].field + ": " + std::string(name));
        EXPECT_EQ(std::count(sets[b].names.begin(), sets[b].names.end(), name), 0);
      }
    }
  }
}

}  // namespace

namespace {

// A table is read only up to one holding past what an upload takes, keeps a bounded number of
// messages, and skips a symbol or name longer than a text member may be.
TEST(ParseHoldingsCsv, ATableIsReadToItsCapsOnly) {
  std::string big = "Ticker,Quantity,Average Price\n";
  // Twice as many rows as the upload limit, numbered from T0. The last holding kept is T10000,
  // which makes 10,001 of them.
  for (int i = 0; i < 20'000; ++i) big += "T" + std::to_string(i) + ",1,2\n";
  auto r = parse_holdings_csv(big);
  EXPECT_EQ(r.holdings.size(), csv_import::MAX_PARSED_HOLDINGS);
  EXPECT_TRUE(r.stopped_at_cap);
  EXPECT_EQ(r.holdings.back().symbol, "T10000");

  std::string bad = "Ticker,Quantity,Average Price\n";
  for (int i = 0; i < 1'500; ++i) bad += "T,x,y\n";
  r = parse_holdings_csv(bad);
  EXPECT_TRUE(r.holdings.empty());
  EXPECT_EQ(r.messages.size(), csv_import::MAX_PARSED_MESSAGES);
  // Of 1,500 unreadable rows the first 1,000 messages are kept and the other 500 only counted. The
  // holdings cap isn't touched, so the file is still read to its end and stopped_at_cap stays
  // false.
  EXPECT_EQ(r.messages_not_kept, 500u);
  EXPECT_FALSE(r.stopped_at_cap);

  // Tries both sides of the limits: a symbol of 201 characters and a name of 2,001 are each one
  // too long, while a name of exactly 2,000 passes. Rows 2 and 4 are therefore skipped and row 3
  // stays.
  r = parse_holdings_csv("Ticker,Name,Quantity,Average Price\n" + std::string(201, 'S') +
                         ",A,1,2\nOK," + std::string(2000, 'n') + ",1,2\nN," +
                         std::string(2001, 'n') + ",1,2\n");
  ASSERT_EQ(r.holdings.size(), 1u);
  EXPECT_EQ(r.holdings[0].symbol, "OK");
  const std::string skipped =
      ": a symbol longer than 200 characters or a name longer than 2,000 — skipped.";
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Row 2" + skipped, "Row 4" + skipped}));
}

// A ledger's notes, one per ticker, are capped the same way, and none repeats a symbol past the
// limit (a sold-out one with a 20,000-character symbol included).
TEST(ParseHoldingsCsv, ALedgersNotesAreCappedAndShort) {
  // KEEP is never sold, so one position stays open. Without it the parser would add its note about
  // finding no open positions, and the counts below would be off by one.
  std::string ledger = "Date,Side,Ticker,Quantity,Price\n2021-01-01,BUY,KEEP,1,2\n";
  // Also sold in full, so it would qualify for the "fully sold" note, which begins with the symbol
  // and would carry all 20,000 characters into the message.
  ledger += "2021-01-01,BUY," + std::string(20'000, 'S') + ",1,2\n2021-01-02,SELL," +
            std::string(20'000, 'S') + ",1,2\n";
  for (int i = 0; i < 1'500; ++i) {
    const std::string t = "T" + std::to_string(i);
    ledger += "2021-01-01,BUY," + t + ",1,2\n2021-01-02,SELL," + t + ",1,2\n";
  }
  auto r = parse_holdings_csv(ledger);
  ASSERT_EQ(r.holdings.size(), 1u);
  EXPECT_EQ(r.holdings[0].symbol, "KEEP");
  EXPECT_EQ(r.messages.size(), csv_import::MAX_PARSED_MESSAGES);
  // The long symbol gives one note and the 1,500 sold tickers one each, 1,501 in total; 1,000 are
  // kept, which leaves 501.
  EXPECT_EQ(r.messages_not_kept, 501u);
  // The length check wins over the sold-out note, and its text names no symbol. It comes first
  // because notes follow the order in which tickers were first traded, with T0 next.
  EXPECT_EQ(r.messages[0],
            "A security with a symbol longer than 200 characters or a name longer than 2,000 — "
            "skipped.");
  EXPECT_EQ(r.messages[1], "T0: fully sold (no remaining position) — skipped.");
}

}  // namespace
