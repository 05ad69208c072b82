// The routes that create, list, change and delete accounts, record their cash flows and
// valuations, and keep the holdings of investment accounts by hand. Each reads its body, calls
// one operation of the portfolio layer on the store at `db_path` (which checks the records and
// the category rules and writes) and answers; the layer's refusals become 404 and 400 at the
// edge. Dates are refused at the door (422) unless they read as stored dates, because one
// unreadable stored date would make every later dashboard request fail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/body.h"
#include "app/http.h"
#include "finance_lib/records/records.h"

namespace app {

// A new name for an account; white space alone is no name.
struct AccountNameIn {
  std::string name;
  static const std::vector<Field<AccountNameIn>>& fields();
};

struct LiquidityIn {
  bool liquid = true;
  static const std::vector<Field<LiquidityIn>>& fields();
};

// The records these routes read from a body. An account's `liquid` is a boolean (missing or
// null: liquid); a debt's terms are cleared by a missing or null member; a cash flow's and a
// valuation's `date` must be a stored date, a holding's `buy_date` null, empty (undated) or a
// stored date; a holding's `current_value` is a hand-entered value of the whole holding. An id
// in a body is never read.
template <>
struct BodyFields<records::Account> {
  static const std::vector<Field<records::Account>>& get();
};
template <>
struct BodyFields<records::DebtTerms> {
  static const std::vector<Field<records::DebtTerms>>& get();
};
template <>
struct BodyFields<records::Cashflow> {
  static const std::vector<Field<records::Cashflow>>& get();
};
template <>
struct BodyFields<records::Valuation> {
  static const std::vector<Field<records::Valuation>>& get();
};
template <>
struct BodyFields<records::Holding> {
  static const std::vector<Field<records::Holding>>& get();
};

// GET /api/accounts: every account with all its columns, by category then name (byte order);
// `liquid` is the stored integer.
void list_accounts(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/accounts: {"id": new id}; 400 for a category outside the six.
void create_account(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/accounts/{account_id}/terms: sets both debt terms; 404, 400 unless a debt account.
void update_debt_terms(const std::filesystem::path& db_path, const Call& call,
                       httplib::Response& res);
// POST /api/accounts/{account_id}/liquidity: any category; 404 when missing.
void update_liquidity(const std::filesystem::path& db_path, const Call& call,
                      httplib::Response& res);
// DELETE /api/accounts/{account_id}: its flows, valuations and holdings go too; succeeds when
// there was no such account.
void delete_account(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/accounts/{account_id}/cashflow: any category; 404 when missing.
void add_cashflow(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/accounts/{account_id}/valuation: 404; 400 for an investment account.
void add_valuation(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// POST /api/accounts/{account_id}/holdings: 404; 400 unless an investment account.
void add_holding(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// PUT /api/holdings/{holding_id}: replaces all seven members (missing ones become NULL); 404.
void update_holding(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// DELETE /api/holdings/{holding_id}: succeeds when there was no such holding.
void delete_holding(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// PUT /api/accounts/{account_id}: renames it; 404 when missing, 422 for a blank name.
void rename_account(const std::filesystem::path& db_path, const Call& call, httplib::Response& res);
// PUT /api/accounts/{account_id}/valuations/{valuation_id}: replaces its date and value; 404
// when the account, or that valuation of the account, does not exist.
void update_valuation(const std::filesystem::path& db_path, const Call& call,
                      httplib::Response& res);
// DELETE /api/accounts/{account_id}/valuations/{valuation_id}: succeeds when there was none.
void delete_valuation(const std::filesystem::path& db_path, const Call& call,
                      httplib::Response& res);
// PUT /api/accounts/{account_id}/cashflows/{cashflow_id}: replaces all four members; 404 as
// for valuations.
void update_cashflow(const std::filesystem::path& db_path, const Call& call,
                     httplib::Response& res);
// DELETE /api/accounts/{account_id}/cashflows/{cashflow_id}: succeeds when there was none.
void delete_cashflow(const std::filesystem::path& db_path, const Call& call,
                     httplib::Response& res);
// GET /api/accounts/{account_id}/history: {"cashflows": [...], "valuations": [...]}, each by
// date; two empty arrays for an unknown account.
void account_history(const std::filesystem::path& db_path, const Call& call,
                     httplib::Response& res);

}  // namespace app
