/*
 * Calls the account and holdings functions on a temporary store and checks which category accepts
 * what, how a refused call is reported and how an account's history reads back. The tests that use
 * the store start from the same three seeded accounts and address them by bare id. Refused calls
 * pass through a helper that turns the exception into text, so one table can compare kind and
 * message together, and row counts taken afterwards show that nothing was written.
 */
#include "finance_lib/portfolio/accounts.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "finance_lib/portfolio/csv_import.h"
#include "finance_lib/portfolio/holdings.h"
#include "tests/finance_lib/store/temp_store.h"

namespace {

using store_test::TempStore;

// Accounts 1 investment, 2 bank, 3 debt; holding 1 in account 1.
void seed(const TempStore& s) {
  // No ids are given, so they follow from the insert order in an empty store. Reordering these
  // rows would change what 1, 2 and 3 mean in the tests below.
  s.exec(R"sql(
    INSERT INTO accounts (name, category) VALUES ('ISA', 'investment'), ('Current', 'bank'),
                                                 ('Loan', 'debt');
    INSERT INTO holdings (account_id, symbol, avg_price, units) VALUES (1, 'VWRL', 80, 10);
  )sql");
}

// What a refused call threw: "NotFound: message", "Invalid: message", or "none".
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const common::Refusal& e) {
    // Every kind other than not_found reads as "Invalid" here. An exception that is not a Refusal
    // is not caught and fails the test that made the call.
    return std::string(e.kind == common::RefusalKind::not_found ? "NotFound: " : "Invalid: ") +
           e.what();
  }
  return "none";
}

// Each category takes either holdings or valuations, never both, and debt alone also takes
// interest terms.
TEST(PortfolioAccounts, CategoryRules) {
  struct Row {
    const char* category;
    bool holdings;
    bool valuations;
    bool terms;
  } rows[] = {
      {"investment", true, false, false}, {"pension", false, true, false},
      {"bank", false, true, false},       {"house", false, true, false},
      {"debt", false, true, true},        {"other", false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.category);
    EXPECT_TRUE(portfolio::is_category(r.category));
    EXPECT_EQ(portfolio::takes_holdings(r.category), r.holdings);
    EXPECT_EQ(portfolio::takes_valuations(r.category), r.valuations);
    EXPECT_EQ(portfolio::takes_debt_terms(r.category), r.terms);
  }
  // The match is exact: a capital letter, a trailing space or an empty name is enough to be
  // refused.
  for (const char* other : {"Bank", "crypto", "", "bank "}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(portfolio::is_category(other));
  }
}

TEST(PortfolioAccounts, RefusalsAreTypedWithTheirMessageAndChangeNothing) {
  TempStore s;
  seed(s);
  const auto& db = s.db;
  records::Account crypto;
  crypto.name = "Coins";
  crypto.category = "crypto";
  records::Holding holding;
  holding.avg_price = 1;
  holding.units = 1;
  struct Row {
    const char* name;
    // The calls are only stored while the table is built and run one by one in the loop below, all
    // on the same store, so a call that wrongly succeeded would show in the final counts.
    std::function<void()> call;
    const char* want;
  } rows[] = {
      {"unknown category", [&] { portfolio::create_account(db, crypto); },
       "Invalid: category must be one of ['investment', 'pension', 'bank', 'house', 'debt', "
       "'other']"},
      {"terms on a bank account",
       [&] {
         // Account 2 exists but is a bank account, so the category is what gets refused; the same
         // call with id 99 must report the missing account instead.
         portfolio::set_debt_terms(db, 2, {0.1, 10.0});
       },
       "Invalid: interest terms only apply to debt accounts"},
      {"terms on a missing account",
       [&] {
         portfolio::set_debt_terms(db, 99, {0.1, 10.0});
       },
       "NotFound: account not found"},
      {"liquidity of a missing account", [&] { portfolio::set_liquidity(db, 99, false); },
       "NotFound: account not found"},
      {"cash flow on a missing account",
       [&] {
         portfolio::add_cashflow(db, 99, {0, "2024-01-01", -1, std::nullopt, std::nullopt});
       },
       "NotFound: account not found"},
      {"valuation of an investment account",
       [&] {
         portfolio::add_valuation(db, 1, {0, "2024-01-01", 5});
       },
       "Invalid: investment accounts are valued per-holding - update each holding's value "
       "instead"},
      {"valuation of a missing account",
       [&] {
         portfolio::add_valuation(db, 99, {0, "2024-01-01", 5});
       },
       "NotFound: account not found"},
      {"holding in a bank account", [&] { portfolio::add_holding(db, 2, holding); },
       "Invalid: holdings can only be added to investment accounts"},
      {"holding in a missing account", [&] { portfolio::add_holding(db, 99, holding); },
       "NotFound: account not found"},
      {"replacing a missing holding", [&] { portfolio::replace_holding(db, 99, holding); },
       "NotFound: holding not found"},
      {"CSV file for a debt account",
       [&] {
         // The CSV text is the same in this row and the next, so the different refusals come from
         // the account alone: 3 is the debt account and 99 does not exist.
         portfolio::import_holdings_csv({s.dir, db}, {3, "Ticker,Quantity\nAAPL,1\n", std::nullopt},
                                        {});
       },
       "Invalid: CSV import only applies to investment accounts"},
      {"CSV file for a missing account",
       [&] {
         portfolio::import_holdings_csv({s.dir, db}, {99, "Ticker,Quantity\nAAPL,1\n", std::nullopt},
                                        {});
       },
       "NotFound: account not found"},
      {"deleting what is not there is no refusal",
       [&] {
         // Deleting an id that has no row counts as done, so a repeated delete does no harm.
         portfolio::delete_account(db, 99);
         portfolio::delete_holding(db, 99);
       },
       "none"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(refusal(r.call), r.want);
  }
  // These are the counts that seed leaves, so neither the refused calls nor the deletes of id 99
  // touched a row.
  EXPECT_EQ(s.count("accounts"), 3);
  EXPECT_EQ(s.count("holdings"), 1);
  EXPECT_EQ(s.count("cashflows"), 0);
  EXPECT_EQ(s.count("valuations"), 0);
  // A null column is read as the text NULL, which shows that the refused terms never reached the
  // bank account.
  EXPECT_EQ(s.text_of("SELECT interest_rate FROM accounts WHERE id = 2"), "NULL");
}

TEST(PortfolioAccounts, HistoryReadsBothListsByDate) {
  TempStore s;
  seed(s);
  // The later date goes in first and gets id 1, so a list ordered by id instead of date would come
  // out the wrong way round.
  portfolio::add_cashflow(s.db, 2, {0, "2024-06-01", -500, 2.5, "top-up"});
  portfolio::add_cashflow(s.db, 2, {0, "2023-01-15", -1000, std::nullopt, std::nullopt});
  portfolio::add_valuation(s.db, 2, {0, "2024-12-31", 1650.5});
  portfolio::add_valuation(s.db, 2, {0, "2023-12-31", 1100});
  // Comparing the dumped text also fixes the order of the fields, whole amounts written as -500.0,
  // and absent units and notes written as null.
  EXPECT_EQ(portfolio::to_json(portfolio::account_history(s.db, 2)).dump(),
            R"({"cashflows":[)"
            R"({"id":2,"date":"2023-01-15","amount":-1000.0,"units":null,"note":null},)"
            R"({"id":1,"date":"2024-06-01","amount":-500.0,"units":2.5,"note":"top-up"}],)"
            R"("valuations":[{"id":2,"date":"2023-12-31","value":1100.0},)"
            R"({"id":1,"date":"2024-12-31","value":1650.5}]})");
  // Reading the history of an unknown account gives two empty lists, unlike the writing calls,
  // which refuse it.
  EXPECT_EQ(portfolio::to_json(portfolio::account_history(s.db, 42)).dump(),
            R"({"cashflows":[],"valuations":[]})");
}

}  // namespace
