/*
 * Checks valuation::needs_of, which goes through accounts and their records and works out what
 * market figures they call for: symbols with the days wanted, the house index with its months, and
 * a currency to convert into. A table books small sets of accounts through the fixture's helpers
 * and compares the whole result, so a figure wanted without cause fails a row just as a missing
 * one does. The other tests cover the conversion settings and accounts that have no records.
 */
#include "finance_lib/valuation/needs.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/finance_lib/valuation/valuation_fixture.h"

namespace {

using namespace valuation_test;
using quotes::Needs;
using quotes::SymbolNeeds;

using NeedsTest = BookFixture;

TEST_F(NeedsTest, WhatEachCategoryReads) {
  struct Row {
    const char* name;
    // Called from the loop below once the fixture is emptied, not while the table is built, so ids
    // start at 1 again for the row.
    std::function<void()> book;
    Needs want;
  };
  auto holding_with = [](std::optional<std::string> symbol) {
    return HoldingSpec{std::move(symbol), 1, 1, std::nullopt, std::nullopt, std::nullopt};
  };
  const sys_days last{2024y / December / 2d};
  const Row cases[] = {
      {"no accounts", [] {}, Needs{}},
      {"holdings: each symbol once, never a null or empty one",
       [&] {
         auto isa = account("ISA", "investment");
         // Five holdings come down to two symbols: AAA is repeated, one is null and one empty. The
         // escaped bytes are the pound sign in UTF-8 and must come through unchanged; the second
         // escape ends at T, which is not a hex digit.
         for (auto symbol : {std::optional<std::string>("AAA"), std::optional<std::string>(),
                             std::optional<std::string>(""), std::optional<std::string>("AAA"),
                             std::optional<std::string>("\xC2\xA3THG")}) {
           holding(isa, holding_with(symbol));
         }
       },
       Needs{{{"AAA", {}}, {"\xC2\xA3THG", {}}}, false, {}, std::nullopt, {}}},
      {"an investment account's benchmark and valuations are not read",
       [&] {
         auto isa = account("ISA", "investment");
         set(isa, "benchmark_ticker", std::string("BENCH"));
         valuation(isa, "2024-01-01", 100);
       },
       Needs{}},
      {"holdings outside an investment account are not read",
       [&] {
         auto bank = account("Current", "bank");
         holding(bank, holding_with("AAA"));
         valuation(bank, "2024-01-01", 100);
       },
       Needs{}},
      {"a house: the index and the month of its first valuation",
       [&] {
         auto home = account("Home", "house");
         valuation(home, "2020-06-15", 300000);
         valuation(home, "2024-06-01", 320000);
         auto flat = account("Flat", "house");
         // Both first valuations fall in June 2020, on the 15th and the 1st, so the two houses
         // share one month. Home's later valuation in 2024 adds none.
         valuation(flat, "2020-06-01", 100000);
       },
       Needs{{}, true, {"2020-06"}, std::nullopt, {}}},
      {"a house whose first date does not read: the index only",
       [&] { valuation(account("Home", "house"), "2024-02-30", 1); },
       Needs{{}, true, {}, std::nullopt, {}}},
      {"a house or a pension without valuations: nothing",
       [&] {
         // A cash flow alone gives the account a records entry whose valuations are empty, which
         // is a different case from no entry at all.
         cashflow(account("Home", "house"), "2024-01-01", -100);
         auto sipp = account("SIPP", "pension");
         set(sipp, "benchmark_ticker", std::string("BENCH"));
         cashflow(sipp, "2024-01-01", -100);
       },
       Needs{}},
      {"a pension: its benchmark on its last valuation day",
       [&] {
         auto sipp = account("SIPP", "pension");
         set(sipp, "benchmark_ticker", std::string("BENCH"));
         valuation(sipp, "2023-01-10", 25000);
         valuation(sipp, "2024-12-02", 30000);
       },
       Needs{{{"BENCH", SymbolNeeds{true, {last}}}}, false, {}, std::nullopt, {}}},
      {"a pension whose last date does not read: the benchmark without a day",
       [&] {
         auto sipp = account("SIPP", "pension");
         set(sipp, "benchmark_ticker", std::string("BENCH"));
         valuation(sipp, "2024-13-01", 25000);
       },
       Needs{{{"BENCH", SymbolNeeds{true, {}}}}, false, {}, std::nullopt, {}}},
      {"a pension with an empty or no benchmark: nothing",
       [&] {
         auto sipp = account("SIPP", "pension");
         set(sipp, "benchmark_ticker", std::string(""));
         valuation(sipp, "2024-12-02", 30000);
         valuation(account("Work", "pension"), "2024-12-02", 30000);
       },
       Needs{}},
      {"a benchmark held too: one symbol, a benchmark",
       [&] {
         // The holding alone would want BENCH with default needs, as AAA does above; the pension
         // adds the benchmark mark and the day to that same entry.
         holding(account("ISA", "investment"), holding_with("BENCH"));
         auto sipp = account("SIPP", "pension");
         set(sipp, "benchmark_ticker", std::string("BENCH"));
         valuation(sipp, "2024-12-02", 30000);
       },
       Needs{{{"BENCH", SymbolNeeds{true, {last}}}}, false, {}, std::nullopt, {}}},
      {"other categories read nothing",
       [&] {
         for (const char* category : {"bank", "debt", "other"}) {
           auto id = account(category, category);
           set(id, "benchmark_ticker", std::string("BENCH"));
           valuation(id, "2024-12-02", 30000);
         }
       },
       Needs{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both must go: ids come from the size of accounts, so rows left in records would attach to
    // the next case's accounts with the same ids.
    accounts.clear();
    records.clear();
    c.book();
    EXPECT_EQ(valuation::needs_of(accounts, records), c.want);
  }
}

TEST_F(NeedsTest, RatesAreWantedOnlyWithConversionOn) {
  holding(account("ISA", "investment"), {"USDCO", 1, 1, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(valuation::needs_of(accounts, records, {false, "USD"}).convert_into, std::nullopt);
  EXPECT_EQ(valuation::needs_of(accounts, records, {true, "USD"}).convert_into, "USD");
  EXPECT_EQ(valuation::needs_of(accounts, records, {true, "GBP"}).symbols.size(), 1u);
}

TEST_F(NeedsTest, AnAccountWithoutRecordsNeedsNothing) {
  auto sipp = account("SIPP", "pension");
  set(sipp, "benchmark_ticker", std::string("BENCH"));
  // account() adds no entry to records; a holding, cash flow or valuation does. So needs_of meets
  // two ids that the map lacks.
  account("ISA", "investment");
  EXPECT_EQ(valuation::needs_of(accounts, records), Needs{});
}

}  // namespace
