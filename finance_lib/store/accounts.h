// The accounts table as typed rows, and the reads and writes made on it. Every function takes
// an open connection and leaves the transaction to its caller, so several compose in one.
// Nothing here checks a category or any other rule: that is the portfolio layer's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finance_lib/records/records.h"
#include "finance_lib/store/db.h"

namespace store {

// Every account, by category and then name in byte order (capitals before lower case); the id
// only makes the order of equal rows repeatable.
std::vector<records::Account> read_accounts(Db& db);

// Whether the account exists.
bool account_exists(Db& db, std::int64_t account_id);

// The account's category; nothing when there is no such account.
std::optional<std::string> account_category(Db& db, std::int64_t account_id);

// Inserts the account (its id is not read) and gives its new id. `liquid` is written as 1, or
// 0 when it is 0.
std::int64_t insert_account(Db& db, const records::Account& account);

// Sets both debt terms; null clears a term. Any category; no row is not an error.
void update_debt_terms(Db& db, std::int64_t account_id, const records::DebtTerms& terms);

// Sets `liquid` to 1 or 0. No row is not an error.
void update_liquidity(Db& db, std::int64_t account_id, bool liquid);

// Deletes the account; its cash flows, valuations and holdings follow through their ON DELETE
// CASCADE. False when there was no such account.
bool delete_account(Db& db, std::int64_t account_id);
// Sets the account's name, stored as given.
void rename_account(Db& db, std::int64_t account_id, const std::string& name);

}  // namespace store
