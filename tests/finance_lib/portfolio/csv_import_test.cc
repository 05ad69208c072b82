/*
 * CSV text is turned into holdings in a temporary store, and the outcome is checked as JSON text,
 * as stored rows and as a backup in the store's directory. The preview takes the same kind of
 * upload (account id, file bytes, optional column choice) and must leave the table empty whether
 * it succeeds or refuses. The two byte-level steps, deciding whether bytes are text and turning
 * them into UTF-8, are then tested alone.
 */
#include "finance_lib/portfolio/csv_import.h"

#include <string>

#include <gtest/gtest.h>

#include "finance_lib/portfolio/backups.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

TEST(PortfolioHoldings, CsvFileIsAddedInOneGoWithTheBrokersValues) {
  TempStore s;
  // The holding already in the account shows that the file adds to what is there: 1 old row plus 2
  // from the file gives the count of 3 below.
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'OLD', 1, 1);
  )sql");
  auto result = portfolio::import_holdings_csv(
      {s.dir, s.db},
      {1, "Ticker,Quantity,Average Price,Market Value\nAAPL,10,100,1500\nVOD,5,1,\n",
       std::nullopt},
      std::chrono::sys_days{std::chrono::December / 18 / 2026});
  EXPECT_EQ(portfolio::to_json(result).dump(),
            R"({"imported":2,"errors":[],"matched_columns":{"symbol":"Ticker",)"
            R"("units":"Quantity","avg_price":"Average Price","current_value":"Market Value"},)"
            R"("readings":{"dates":"day_first","decimal_comma":false}})");
  EXPECT_EQ(s.count("holdings"), 3);
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'AAPL'"), "1500.0");
  // The second data row ends in a comma, so its market value is empty; it must be stored as NULL,
  // not as 0.
  EXPECT_EQ(s.text_of("SELECT current_value FROM holdings WHERE symbol = 'VOD'"), "NULL");
  // The holdings before the file can be had back.
  ASSERT_EQ(portfolio::list_backups(s.dir).size(), 1u);
  EXPECT_EQ(portfolio::list_backups(s.dir)[0].id.reason,
            portfolio::BackupReason::before_csv_import);
}

TEST(PortfolioHoldings, PreviewReadsTheFileAsTheUploadWouldAndWritesNothing) {
  TempStore s;
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment');
    INSERT INTO accounts (name, category) VALUES ('Current', 'bank');
  )sql");
  const char* csv = "Code,Qty,Cost\nAAPL,10,100\n";
  const char* chosen = R"({"symbol": "Code", "units": "Qty", "avg_price": "Cost"})";
  auto preview = portfolio::preview_holdings_csv(s.db, {1, csv, chosen});
  // The comparison is on text, so member order counts: matched_columns gives avg_price before
  // units although the choice names units first.
  EXPECT_EQ(portfolio::to_json(preview).dump(),
            R"({"holdings":[{"symbol":"AAPL","name":null,"avg_price":100.0,"units":10.0,)"
            R"("buy_date":null,"current_value":null}],"errors":[],"matched_columns":)"
            R"({"symbol":"Code","avg_price":"Cost","units":"Qty"},)"
            R"("readings":{"dates":"day_first","decimal_comma":false},)"
            R"("columns":["Code","Qty","Cost"]})");
  EXPECT_EQ(s.count("holdings"), 0);

  // The upload's refusals, checked by the same rule.
  auto refusal_of = [&](const portfolio::CsvUpload& upload) {
    try {
      portfolio::preview_holdings_csv(s.db, upload);
    } catch (const common::Refusal& e) {
      return std::string(common::kind_name(e.kind)) + " " + e.field.value_or("-");
    }
    return std::string("none");
  };
  EXPECT_EQ(refusal_of({2, csv, chosen}), "invalid -");
  EXPECT_EQ(refusal_of({99, csv, chosen}), "not_found -");
  EXPECT_EQ(refusal_of({1, csv, R"({"symbol": "Ticker"})"}), "column_choice columns");
  EXPECT_EQ(refusal_of({1, csv, "[1]"}), "column_choice columns");
  // The length is given because a view built from the literal alone would stop at the first NUL
  // and be empty.
  EXPECT_EQ(refusal_of({1, std::string_view("\0\0", 2), std::nullopt}), "unreadable_file file");
  // The account is checked first, the choice second, the file last.
  EXPECT_EQ(refusal_of({99, std::string_view("\0", 1), "[1]"}), "not_found -");
  EXPECT_EQ(refusal_of({1, std::string_view("\0", 1), "[1]"}), "column_choice columns");
  EXPECT_EQ(s.count("holdings"), 0);
}

TEST(CsvUpload, WhatReadsAsText) {
  struct Row {
    const char* name;
    std::string bytes;
    bool text;
  } rows[] = {
      {"a NUL byte near the start", std::string("PK\x03\x04\0\0Ticker,Units\n", 18), false},
      {"control bytes", std::string(100, '\x02') + "Ticker,Price,Units\n", false},
      {"a NUL after the first 4 KiB does not count", std::string(4096, 'a') + '\0', true},
      {"tabs, form feeds and line ends", "Ticker\tPrice\tUnits\r\n\fA\t1\t2\r\n", true},
      {"Latin-1 text", "Ticker,Name\nL1,Soci\xE9t\xE9\n", true},
      {"one control byte in twenty", std::string(19, 'a') + '\x1b', true},
  };
  // Control bytes count by their share: 100 of 119 is refused, while 1 of 20 passes. The NUL at
  // index 4096 lies just past the stretch that is searched.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portfolio::detail::looks_like_text(row.bytes), row.text);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portfolio::detail::looks_like_text(row.bytes), row.text);
  }
}

TEST(DecodeUpload, BomAndLatin1) {
  std::string storage;
  // One mark is removed; a second one is content and stays.
  EXPECT_EQ(portfolio::detail::decode_upload("\xEF\xBB\xBF\xEF\xBB\xBFx", storage),
            "\xEF\xBB\xBFx");
  // With invalid bytes the mark is not special: it is three Latin-1 characters.
  EXPECT_EQ(portfolio::detail::decode_upload("\xEF\xBB\xBF\xFF", storage),
            "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBF");
}

}  // namespace
