/*
 * Checks the readers that turn bank, card and investment files in OFX and QIF into one common form
 * of statements, lines, trades and positions. The sample files above the cases mix in real-world
 * quirks, and each case reads one of them and compares the fields that such a quirk could spoil.
 * Tables of small files cover date order, refusals and telling formats apart. A bad record is
 * skipped and counted, whereas a file whose structure cannot be followed is refused as a whole
 * with a common::Refusal.
 */
#include "finance_lib/statements/statements.h"

#include <string>

#include <gtest/gtest.h>

#include "finance_lib/common/refusal.h"

namespace {

using namespace std::chrono;
using statements::AccountKind;
using statements::DateOrder;
using statements::Format;
using statements::TradeKind;

// A UK bank's OFX 1.02 download: SGML, unclosed leaves, Windows-1252 (0xA3 is the pound sign).
const std::string BANK_OFX_102 =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\n"
    "CHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
    "<OFX>\r\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>"
    "<DTSERVER>20241218120000<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>\r\n"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>\r\n"
    "<STMTRS><CURDEF>GBP<BANKACCTFROM><BANKID>400000<ACCTID>12345678<ACCTTYPE>CHECKING"
    "</BANKACCTFROM>\r\n"
    "<BANKTRANLIST><DTSTART>20241101<DTEND>20241130\r\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20241101000000[0:GMT]<TRNAMT>2500.00"
    "<FITID>A1<NAME>SALARY ACME LTD</STMTTRN>\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20241105<TRNAMT>-45.20<FITID>A2"
    "<NAME>CAF\xC9 NERO<MEMO>\xA3" "45.20 card 1234</STMTTRN>\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20241130<TRNAMT>-1,250.00<FITID>A3"
    "<NAME>RENT &amp; BILLS</STMTTRN>\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>NOT A DATE<TRNAMT>-1.00<FITID>A4</STMTTRN>\r\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>3204.80<DTASOF>20241130</LEDGERBAL>"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";

// A US broker's OFX 2.11 investment statement: XML, securities by CUSIP in the list.
const std::string INVESTMENT_OFX_211 = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<?OFX OFXHEADER="200" VERSION="211" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>
<OFX>
  <INVSTMTMSGSRSV1><INVSTMTTRNRS><TRNUID>1</TRNUID>
    <STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>
    <INVSTMTRS>
      <DTASOF>20241213</DTASOF><CURDEF>USD</CURDEF>
      <INVACCTFROM><BROKERID>broker.example</BROKERID><ACCTID>X-991</ACCTID></INVACCTFROM>
      <INVTRANLIST><DTSTART>20240101</DTSTART><DTEND>20241213</DTEND>
        <BUYSTOCK><INVBUY>
          <INVTRAN><FITID>T1</FITID><DTTRADE>20240315</DTTRADE></INVTRAN>
          <SECID><UNIQUEID>037833100</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
          <UNITS>10</UNITS><UNITPRICE>172.50</UNITPRICE><COMMISSION>1.00</COMMISSION>
          <TOTAL>-1726.00</TOTAL><SUBACCTSEC>CASH</SUBACCTSEC><SUBACCTFUND>CASH</SUBACCTFUND>
        </INVBUY><BUYTYPE>BUY</BUYTYPE></BUYSTOCK>
        <SELLMF><INVSELL>
          <INVTRAN><FITID>T2</FITID><DTTRADE>20240610</DTTRADE></INVTRAN>
          <SECID><UNIQUEID>922908769</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
          <UNITS>-2.5</UNITS><UNITPRICE>400.00</UNITPRICE><TOTAL>1000.00</TOTAL>
        </INVSELL><SELLTYPE>SELL</SELLTYPE></SELLMF>
        <REINVEST>
          <INVTRAN><FITID>T3</FITID><DTTRADE>20240628</DTTRADE></INVTRAN>
          <SECID><UNIQUEID>922908769</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
          <INCOMETYPE>DIV</INCOMETYPE><TOTAL>-12.00</TOTAL><UNITS>0.03</UNITS>
          <UNITPRICE>400.00</UNITPRICE>
        </REINVEST>
        <INCOME>
          <INVTRAN><FITID>T4</FITID><DTTRADE>20240815</DTTRADE></INVTRAN>
          <SECID><UNIQUEID>037833100</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
          <INCOMETYPE>DIV</INCOMETYPE><TOTAL>2.50</TOTAL>
        </INCOME>
        <INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20240102</DTPOSTED>
          <TRNAMT>5000.00</TRNAMT><FITID>C1</FITID><NAME>DEPOSIT</NAME><MEMO></MEMO></STMTTRN>
          <SUBACCTFUND>CASH</SUBACCTFUND></INVBANKTRAN>
      </INVTRANLIST>
      <INVPOSLIST>
        <POSSTOCK><INVPOS>
          <SECID><UNIQUEID>037833100</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
          <HELDINACCT>CASH</HELDINACCT><POSTYPE>LONG</POSTYPE><UNITS>10</UNITS>
          <UNITPRICE>248.05</UNITPRICE><MKTVAL>2480.50</MKTVAL><DTPRICEASOF>20241213</DTPRICEASOF>
        </INVPOS></POSSTOCK>
        <POSMF><INVPOS>
          <SECID><UNIQUEID>IE00B3RBWM25</UNIQUEID><UNIQUEIDTYPE>ISIN</UNIQUEIDTYPE></SECID>
          <HELDINACCT>CASH</HELDINACCT><POSTYPE>LONG</POSTYPE><UNITS>7.53</UNITS>
          <UNITPRICE>101.2</UNITPRICE><MKTVAL>762.04</MKTVAL>
        </INVPOS></POSMF>
      </INVPOSLIST>
    </INVSTMTRS>
  </INVSTMTTRNRS></INVSTMTMSGSRSV1>
  <SECLISTMSGSRSV1><SECLIST>
    <STOCKINFO><SECINFO>
      <SECID><UNIQUEID>037833100</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
      <SECNAME>Apple Inc.</SECNAME><TICKER>AAPL</TICKER>
    </SECINFO></STOCKINFO>
    <MFINFO><SECINFO>
      <SECID><UNIQUEID>922908769</UNIQUEID><UNIQUEIDTYPE>CUSIP</UNIQUEIDTYPE></SECID>
      <SECNAME>Vanguard Total Stock Market</SECNAME><TICKER>VTI</TICKER>
    </SECINFO></MFINFO>
  </SECLIST></SECLISTMSGSRSV1>
</OFX>
)";

// A card issuer's QFX: OFX 1.02 with the issuer's own tag, lower-case tags and no line breaks.
const std::string CARD_QFX =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
    "CHARSET:NONE\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
    "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>20241201"
    "<LANGUAGE>ENG<INTU.BID>12345</SONRS></SIGNONMSGSRSV1><CREDITCARDMSGSRSV1><CCSTMTTRNRS>"
    "<TRNUID>0<STATUS><CODE>0<SEVERITY>INFO</STATUS><ccstmtrs><curdef>USD<ccacctfrom>"
    "<acctid>4111XXXX1111</ccacctfrom><banktranlist><stmttrn><trntype>DEBIT"
    "<dtposted>20241120<trnamt>-89.99<fitid>2024112001<name>ONLINE STORE</stmttrn>"
    "<stmttrn><trntype>CREDIT<dtposted>20241125<trnamt>+300<fitid>2024112501"
    "<name>PAYMENT THANK YOU</stmttrn></banktranlist><ledgerbal><balamt>-1,020.45"
    "<dtasof>20241130</ledgerbal></ccstmtrs></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>";

// A UK bank's QIF: day-first dates, which 25/11 shows.
const std::string BANK_QIF =
    "!Type:Bank\r\n"
    "D01/11/2024\r\nT2,500.00\r\nPSALARY ACME LTD\r\n^\r\n"
    "D05/11/2024\r\nT-45.20\r\nPCAFE NERO\r\nMcard 1234\r\nLFood\r\n^\r\n"
    "D25/11/2024\r\nU-1250.00\r\nT-1250.00\r\nPRENT\r\n^\r\n"
    "D\r\nT-3.00\r\nPNO DATE\r\n^\r\n";

// An investment account's QIF as a desktop program writes it, with a category list first.
const std::string INVESTMENT_QIF =
    "!Option:AutoSwitch\n!Type:Cat\nNDividends\nI\n^\n!Clear:AutoSwitch\n"
    "!Account\nNBroker ISA\nTInvst\n^\n"
    "!Type:Invst\n"
    "D3/15'24\nNBuy\nYVanguard FTSE All-World\nI95.50\nQ10\nT955.00\nO0.00\n^\n"
    "D6/28'24\nNReinvDiv\nYVanguard FTSE All-World\nI98.00\nQ0.1\nT9.80\n^\n"
    "D8/15'24\nNDiv\nYVanguard FTSE All-World\nT4.20\n^\n"
    "D9/01'24\nNSell\nYVanguard FTSE All-World\nI101.00\nQ2\nT202.00\n^\n"
    "D9/02'24\nNXOut\nPTransfer out\nT100.00\n^\n";

TEST(Ofx, ABankStatementOfVersionOne) {
  const auto doc = statements::read_ofx(BANK_OFX_102);
  // A failed ASSERT ends the case here, before the index below could reach into an empty list.
  ASSERT_EQ(doc.statements.size(), 1u);
  const auto& st = doc.statements[0];
  EXPECT_EQ(st.kind, AccountKind::bank);
  EXPECT_EQ(st.account_id, "12345678");
  EXPECT_EQ(st.currency, "GBP");
  ASSERT_EQ(st.lines.size(), 3u);
  // The file gives 20241101000000[0:GMT]; the time and zone are dropped and the calendar day is
  // kept. The next line's date has eight digits alone, and both forms are accepted.
  EXPECT_EQ(st.lines[0].date, sys_days{2024y / November / 1d});
  EXPECT_EQ(st.lines[0].amount, 2500.0);
  EXPECT_EQ(st.lines[0].id, "A1");
  EXPECT_EQ(st.lines[1].payee, "CAF\xC3\x89 NERO");            // É, read as Windows-1252
  // The literal is split after the pound sign because a hex escape takes every hex digit that
  // follows: joined, the 45 of 45.20 would become part of the escape.
  EXPECT_EQ(st.lines[1].memo, "\xC2\xA3" "45.20 card 1234");  // £
  // The file writes -1,250.00, so the comma is read as a thousands separator and the sign is kept.
  EXPECT_EQ(st.lines[2].amount, -1250.0);
  // The character entity for the ampersand is decoded, although this is the SGML form of the
  // format and not XML.
  EXPECT_EQ(st.lines[2].payee, "RENT & BILLS");
  EXPECT_EQ(doc.skipped, 1u);  // the line without a date is counted, not read
  // The optional must hold a value before the arrow is used on it below.
  ASSERT_TRUE(st.balance);
  EXPECT_EQ(st.balance->amount, 3204.80);
  EXPECT_EQ(st.balance->date, sys_days{2024y / November / 30d});
}

TEST(Ofx, AnInvestmentStatementOfVersionTwo) {
  // The securities are described once, in a list after the statement, so trades and positions must
  // be joined to it by their identifier. Here 037833100 leads to AAPL and 922908769 to VTI.
  const auto doc = statements::read_ofx(INVESTMENT_OFX_211);
  ASSERT_EQ(doc.statements.size(), 1u);
  const auto& st = doc.statements[0];
  EXPECT_EQ(st.kind, AccountKind::investment);
  EXPECT_EQ(st.account_id, "X-991");
  EXPECT_EQ(st.currency, "USD");

  ASSERT_EQ(st.positions.size(), 2u);
  EXPECT_EQ(st.positions[0].security.ticker, "AAPL");
  EXPECT_EQ(st.positions[0].security.name, "Apple Inc.");
  EXPECT_EQ(st.positions[0].units, 10.0);
  EXPECT_EQ(st.positions[0].unit_price, 248.05);
  // The date comes from the position's own price date. The second position has none in the file.
  EXPECT_EQ(st.positions[0].price_date, sys_days{2024y / December / 13d});
  // Not in the list of securities: known by its ISIN only.
  EXPECT_EQ(st.positions[1].security.ticker, "");
  // The identifier and its type are kept even when the list has no entry, so the caller still has
  // something to find the security by.
  EXPECT_EQ(st.positions[1].security.unique_id, "IE00B3RBWM25");
  EXPECT_EQ(st.positions[1].security.unique_id_type, "ISIN");

  // Units and totals are expected as sizes without a sign, since the kind already tells the
  // direction. The file has -1726.00 as the buy's total, -2.5 as the units sold and -12.00 for the
  // reinvestment; they are read as 1726, 2.5 and 12.
  struct Want {
    TradeKind kind;
    const char* ticker;
    double units;
    // Optional because a dividend paid in cash has no unit price, which must not be mistaken for a
    // price of 0. Its units, by contrast, read as 0.
    std::optional<double> price;
    double total;
    const char* income_type;
  };
  const Want want[] = {
      {TradeKind::buy, "AAPL", 10, 172.50, 1726.00, ""},
      {TradeKind::sell, "VTI", 2.5, 400.0, 1000.0, ""},
      {TradeKind::reinvest, "VTI", 0.03, 400.0, 12.0, "DIV"},
      {TradeKind::income, "AAPL", 0, std::nullopt, 2.5, "DIV"},
  };
  // Both lists are indexed together below, so a missing or extra trade must stop the case here.
  ASSERT_EQ(st.trades.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(st.trades[i].kind, want[i].kind);
    EXPECT_EQ(st.trades[i].security.ticker, want[i].ticker);
    EXPECT_EQ(st.trades[i].units, want[i].units);
    EXPECT_EQ(st.trades[i].unit_price, want[i].price);
    // The buy's total includes its commission: 10 * 172.50 + 1.00 = 1726.00. It is taken from the
    // file and not worked out from units and price.
    EXPECT_EQ(st.trades[i].total, want[i].total);
    EXPECT_EQ(st.trades[i].income_type, want[i].income_type);
    // The file numbers its trades T1 to T4, so index 0 pairs with T1. This also shows that trades
    // keep the file's order although they come from four different kinds of element.
    EXPECT_EQ(st.trades[i].id, "T" + std::to_string(i + 1));
  }
  EXPECT_EQ(st.trades[0].date, sys_days{2024y / March / 15d});
  // The cash deposit is a line of the account.
  ASSERT_EQ(st.lines.size(), 1u);
  // The deposit sits among the trades in the file, wrapped in an INVBANKTRAN element, yet it goes
  // to the lines and leaves the count of trades at four.
  EXPECT_EQ(st.lines[0].amount, 5000.0);
  EXPECT_EQ(st.lines[0].memo, "");
}

TEST(Ofx, ACardStatementInLowerCaseWithAnIssuersOwnTag) {
  // This file mixes upper-case and lower-case tags, has a tag with a dot in its name and runs
  // without a line break from the first tag to the last. Leaves are unclosed, so a value can end
  // only where the next tag begins.
  const auto doc = statements::read_ofx(CARD_QFX);
  ASSERT_EQ(doc.statements.size(), 1u);
  const auto& st = doc.statements[0];
  EXPECT_EQ(st.kind, AccountKind::card);
  EXPECT_EQ(st.account_id, "4111XXXX1111");
  ASSERT_EQ(st.lines.size(), 2u);
  EXPECT_EQ(st.lines[0].amount, -89.99);
  // An explicit plus sign, as in +300, is accepted.
  EXPECT_EQ(st.lines[1].amount, 300.0);
  ASSERT_TRUE(st.balance);
  // The card balance keeps the sign the file gives it, and the comma in -1,020.45 is dropped.
  EXPECT_EQ(st.balance->amount, -1020.45);
}

TEST(Ofx, FilesThatCannotBeReadAreRefusedInPlainWords) {
  // A good header and a good statement, from which the bad files below are built. With the rest in
  // order, a refusal can be put down to the one flaw that the row names.
  const std::string head =
      "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n";
  const std::string statement =
      "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>GBP<BANKTRANLIST>"
      "<STMTTRN><DTPOSTED>20241101<TRNAMT>1</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
      "</BANKMSGSRSV1></OFX>";
  // The says member is a fragment that must occur in the message, so the wording around it may
  // change without breaking the case.
  struct Row {
    const char* name;
    std::string file;
    const char* says;
  };
  // The two version rows carry a complete statement, so it is the version number alone that has
  // them refused. In the row for UTF-8 the lone byte C9 is followed by a tag, which is not a valid
  // UTF-8 sequence, and the text is refused instead of being read in another encoding.
  const Row cases[] = {
      {"an unknown version", "OFXHEADER:100\nVERSION:302\n\n" + statement, "version 302"},
      {"an unknown XML version",
       "<?xml version=\"1.0\"?><?OFX OFXHEADER=\"200\" VERSION=\"311\"?>" + statement,
       "version 311"},
      {"an aggregate never closed", head + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>", "never closed"},
      {"a close of nothing open", head + statement + "</STMTRS>", "closes nothing open"},
      {"aggregates closed out of order",
       head + "<OFX><BANKMSGSRSV1><STMTTRNRS></BANKMSGSRSV1></STMTTRNRS></OFX>",
       "closes nothing open"},
      {"a tag not finished", head + "<OFX><BANKMSGSRSV1", "not finished"},
      {"no statement in it", head + "<OFX><SIGNONMSGSRSV1><SONRS><CODE>0</SONRS>"
                                    "</SIGNONMSGSRSV1></OFX>",
       "no bank, card or investment statement"},
      {"not OFX at all", "Date,Amount\n2024-01-01,1\n", "does not start with an OFX header"},
      {"UTF-8 declared, other bytes sent",
       "OFXHEADER:100\nVERSION:102\nENCODING:UTF-8\n\n<OFX><NAME>CAF\xC9</OFX>", "UTF-8"},
      {"nested past any statement", head + std::string(70 * 5, ' ').replace(0, 0, [] {
         // Replacing zero characters at position 0 inserts, so the file body becomes 70 openings
         // followed by 350 spaces. None of the openings is closed, yet the expected message is the
         // one about depth, so the limit has to be noticed while reading and not once the end is
         // reached.
         std::string s;
         for (int i = 0; i < 70; ++i) s += "<A>";
         return s;
       }()),
       "nest too deeply"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    try {
      statements::read_ofx(row.file);
      // Reached only if the file was read without a refusal, which is itself a failure. The loop
      // then goes on to the next row.
      ADD_FAILURE() << "read";
    } catch (const common::Refusal& r) {
      EXPECT_EQ(r.kind, common::RefusalKind::unreadable_file);
      // The field is optional; this comparison holds only if it is set and names the file.
      EXPECT_EQ(r.field, "file");
      // The full message is printed on failure, since the check itself would show no more than two
      // positions.
      EXPECT_NE(std::string(r.what()).find(row.says), std::string::npos) << r.what();
    }
  }
}

TEST(Qif, ABankAccountWithDayFirstDates) {
  // Month first is passed as the usual order on purpose, so that the file's own evidence has to
  // overrule it.
  const auto doc = statements::read_qif(BANK_QIF, DateOrder::month_first);
  EXPECT_EQ(doc.date_order, DateOrder::day_first);  // 25/11 exists only day first
  ASSERT_EQ(doc.statements.size(), 1u);
  const auto& st = doc.statements[0];
  EXPECT_EQ(st.kind, AccountKind::bank);
  // The sample has four records. The last has a D line with no date after it, so it is left out
  // here and counted in skipped below.
  ASSERT_EQ(st.lines.size(), 3u);
  EXPECT_EQ(st.lines[0].date, sys_days{2024y / November / 1d});
  EXPECT_EQ(st.lines[0].amount, 2500.0);
  // On its own 05/11 could also be 11 May. It is read as 5 November because the order found from
  // 25/11 applies to the whole file.
  EXPECT_EQ(st.lines[1].date, sys_days{2024y / November / 5d});
  EXPECT_EQ(st.lines[1].payee, "CAFE NERO");
  EXPECT_EQ(st.lines[1].memo, "card 1234");
  // This record states its amount twice, on a U line and on a T line. It must count once, as -1250
  // and not -2500.
  EXPECT_EQ(st.lines[2].amount, -1250.0);
  EXPECT_EQ(doc.skipped, 1u);
}

TEST(Qif, DatesInOneOrderForTheWholeFile) {
  // The usual member is the order the caller falls back on, want is the order the file must be
  // found to have, and first is the day its first record then falls on.
  struct Row {
    const char* name;
    std::vector<std::string> dates;
    DateOrder usual;
    DateOrder want;
    sys_days first;
  };
  // The third row matters most: 01/02/2024 could be either, and the usual order would make it 1
  // February, but 12/13/2024 can only be month first, so the earlier date becomes 2 January as
  // well. A year-first date settles nothing about the other two, so the usual order is reported
  // unchanged. The two-digit year 99 reads as 1999, and '24 after an apostrophe as 2024, even with
  // spaces padding the day and month.
  const Row cases[] = {
      {"ambiguous: the usual order", {"01/02/2024", "03/04/2024"}, DateOrder::day_first,
       DateOrder::day_first, 2024y / February / 1d},
      {"ambiguous, month first usual", {"01/02/2024"}, DateOrder::month_first,
       DateOrder::month_first, 2024y / January / 2d},
      {"a 13th makes it month first", {"01/02/2024", "12/13/2024"}, DateOrder::day_first,
       DateOrder::month_first, 2024y / January / 2d},
      {"an apostrophe year", {" 1/ 5'24"}, DateOrder::month_first, DateOrder::month_first,
       2024y / January / 5d},
      {"two-digit years", {"31.12.99"}, DateOrder::month_first, DateOrder::day_first,
       1999y / December / 31d},
      {"year first", {"2024-03-15"}, DateOrder::month_first, DateOrder::month_first,
       2024y / March / 15d},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::string file = "!Type:Bank\n";
    // The smallest useful record: a date, an amount and the caret that ends it.
    for (const auto& d : row.dates) file += "D" + d + "\nT1.00\n^\n";
    const auto doc = statements::read_qif(file, row.usual);
    EXPECT_EQ(doc.date_order, row.want);
    // Calling at(0) throws if no statement was read, where plain indexing would be undefined. The
    // size check then makes the access to the first line below valid, and shows that no date was
    // skipped.
    ASSERT_EQ(doc.statements.at(0).lines.size(), row.dates.size());
    EXPECT_EQ(doc.statements[0].lines[0].date, row.first);
  }
}

TEST(Qif, AnInvestmentAccountsTradesAfterAListOfCategories) {
  // The caller's usual order is day first, but 3/15'24 has no fifteenth month, so the file is read
  // month first.
  const auto doc = statements::read_qif(INVESTMENT_QIF, DateOrder::day_first);
  // The category list and the account block come before the trades and have records of their own.
  // Neither may turn into a statement, so one is all there is.
  ASSERT_EQ(doc.statements.size(), 1u);
  const auto& st = doc.statements[0];
  EXPECT_EQ(st.kind, AccountKind::investment);
  ASSERT_EQ(st.trades.size(), 4u);  // the cash transfer is not a trade
  EXPECT_EQ(st.trades[0].kind, TradeKind::buy);
  EXPECT_EQ(st.trades[0].date, sys_days{2024y / March / 15d});
  EXPECT_EQ(st.trades[0].security.name, "Vanguard FTSE All-World");
  EXPECT_EQ(st.trades[0].units, 10.0);
  EXPECT_EQ(st.trades[0].unit_price, 95.5);
  EXPECT_EQ(st.trades[0].total, 955.0);
  EXPECT_EQ(st.trades[1].kind, TradeKind::reinvest);
  // ReinvDiv is one word in the file but yields two facts, the kind and the type of income. DIV is
  // the same code as in the OFX trades, so callers can treat both formats alike.
  EXPECT_EQ(st.trades[1].income_type, "DIV");
  EXPECT_EQ(st.trades[2].kind, TradeKind::income);
  // The dividend record has no price or quantity line, just the sum paid.
  EXPECT_EQ(st.trades[2].total, 4.2);
  EXPECT_EQ(st.trades[3].kind, TradeKind::sell);
  // QIF gives the quantity sold without a sign, so the result has the same form as an OFX sale,
  // whose minus is removed.
  EXPECT_EQ(st.trades[3].units, 2.0);
}

TEST(Qif, FilesThatCannotBeReadAreRefusedInPlainWords) {
  struct Row {
    const char* name;
    std::string file;
    const char* says;
  };
  // In the third row a good bank record comes before the unknown section. The file is still
  // refused, so a caller never gets the part that was read up to there. For an unknown type the
  // message quotes the name found in the file.
  const Row cases[] = {
      {"an unknown type", "!Type:Budget\nD1/1/24\nT1\n^\n", "\"Budget\""},
      {"no type line", "D1/1/24\nT1\n^\n", "not a QIF file"},
      {"an unknown header", "!Type:Bank\nD1/1/24\nT1\n^\n!Widgets\n", "not a QIF section"},
      {"empty", "", "not a QIF file"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    try {
      statements::read_qif(row.file, DateOrder::day_first);
      // As with OFX, returning at all is the failure; a refusal jumps past this line to the checks
      // below.
      ADD_FAILURE() << "read";
    } catch (const common::Refusal& r) {
      EXPECT_EQ(r.kind, common::RefusalKind::unreadable_file);
      EXPECT_NE(std::string(r.what()).find(row.says), std::string::npos) << r.what();
    }
  }
}

TEST(Statements, SniffTellsTheFormatsApart) {
  struct Row {
    const char* name;
    std::string start;
    Format want;
  };
  // The whole samples are passed along with short beginnings, so the answer must not depend on how
  // much text is given. A byte-order mark and blank lines before the first tag are passed over,
  // and QIF headers match in either case. An XML declaration is not enough to be OFX, as the HTML
  // row shows.
  const Row cases[] = {
      {"OFX 1", BANK_OFX_102, Format::ofx},
      {"OFX 2", INVESTMENT_OFX_211, Format::ofx},
      {"bare <OFX> after a byte-order mark", "\xEF\xBB\xBF\r\n<OFX>", Format::ofx},
      {"QIF", BANK_QIF, Format::qif},
      {"QIF with options first", INVESTMENT_QIF, Format::qif},
      {"lower-case QIF", "!type:bank\n", Format::qif},
      {"CSV", "Symbol,Units\nVOD.L,10\n", Format::other},
      {"other XML", "<?xml version=\"1.0\"?><html></html>", Format::other},
      {"empty", "", Format::other},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Unknown content gives Format::other as an ordinary answer, where the readers themselves
    // would refuse the file.
    EXPECT_EQ(statements::sniff(row.start), row.want);
  }
}

}  // namespace
