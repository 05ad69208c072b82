// The rules about accounts and what the front end does with them: create, list, change and
// delete accounts, record their cash flows and valuations, and read an account's history. Each
// operation opens its own connection to the store at `db_path`; where it names a record it
// checks that the record exists and that the account's category allows the operation, then
// writes in one transaction and commits. A refused request changes nothing.
//
// Category rules: an investment account is valued through its holdings and takes no
// valuations; every other category takes valuations and no holdings; debt terms can be changed
// only on a debt account. Holdings are in holdings.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/common/refusal.h"
#include "finance_lib/records/records.h"
#include "finance_lib/store/db.h"

namespace portfolio {

// The closed list of account categories, in the order messages show them.
inline constexpr const char* CATEGORIES[] = {"investment", "pension", "bank",
                                             "house",      "debt",    "other"};
// Exact, case-sensitive membership of CATEGORIES.
bool is_category(std::string_view category);

// Which operations a category allows.
bool takes_holdings(std::string_view category);    // investment only
bool takes_valuations(std::string_view category);  // every category but investment
bool takes_debt_terms(std::string_view category);  // debt only

// Every account with all its columns, by category and then name in byte order.
std::vector<records::Account> list_accounts(const std::filesystem::path& db_path);

// Creates the account (its id is not read) and gives its id. Refusal (invalid, field "category")
// when the category is not one of CATEGORIES.
std::int64_t create_account(const std::filesystem::path& db_path, const records::Account& account);

// Sets both debt terms (null clears one). Refusal: not_found; invalid unless a debt account.
void set_debt_terms(const std::filesystem::path& db_path, std::int64_t account_id,
                    const records::DebtTerms& terms);

// Marks the account liquid or not; any category. Refusal: not_found.
void set_liquidity(const std::filesystem::path& db_path, std::int64_t account_id, bool liquid);

// Deletes the account with its cash flows, valuations and holdings; nothing to delete is no
// error.
void delete_account(const std::filesystem::path& db_path, std::int64_t account_id);

// Records a cash flow on an account of any category. Refusal: not_found.
void add_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                  const records::Cashflow& flow);

// Records what the account was worth on a day. Refusal: not_found; invalid for an
// investment account.
void add_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                   const records::Valuation& valuation);

// Renames the account; any category. Refusal: not_found.
void rename_account(const std::filesystem::path& db_path, std::int64_t account_id,
                    const std::string& name);

// Corrects one recorded valuation or cash flow of the account. Refusal (not_found) when the
// account does not exist, or has no such row (a row of another account is not this one's to
// change).
void replace_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                       std::int64_t valuation_id, const records::Valuation& valuation);
void replace_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                      std::int64_t cashflow_id, const records::Cashflow& flow);

// Deletes one valuation or cash flow of the account; nothing to delete is no error, as with
// every delete.
void delete_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                      std::int64_t valuation_id);
void delete_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                     std::int64_t cashflow_id);

// An account's cash flows and valuations, each by date.
struct AccountHistory {
  std::vector<records::Cashflow> cashflows;
  std::vector<records::Valuation> valuations;
};
// {"cashflows": [...], "valuations": [...]}, each row with its own members only.
nlohmann::ordered_json to_json(const AccountHistory& history);

// Both lists from one committed state; two empty lists for an unknown account.
AccountHistory account_history(const std::filesystem::path& db_path, std::int64_t account_id);

namespace detail {
// The refusal texts, as the user reads them.
inline constexpr const char* ACCOUNT_NOT_FOUND = "account not found";
inline constexpr const char* VALUATION_NOT_FOUND = "valuation not found";
inline constexpr const char* CASHFLOW_NOT_FOUND = "cash flow not found";
inline constexpr const char* UNKNOWN_CATEGORY =
    "category must be one of ['investment', 'pension', 'bank', 'house', 'debt', 'other']";
inline constexpr const char* TERMS_ONLY_FOR_DEBT = "interest terms only apply to debt accounts";
inline constexpr const char* NO_VALUATIONS_FOR_INVESTMENT =
    "investment accounts are valued per-holding - update each holding's value instead";

// The category of the account; Refusal (not_found) when there is no such account.
std::string category_of(store::Db& db, std::int64_t account_id);
}  // namespace detail

}  // namespace portfolio
