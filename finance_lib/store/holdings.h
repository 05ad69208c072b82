// The holdings table as typed rows, and the reads and writes made on it. Every function takes
// an open connection and leaves the transaction to its caller, so several compose in one.
// Which accounts may hold holdings is the portfolio layer's rule, not checked here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "finance_lib/records/records.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/non_numbers.h"

namespace store {

// Inserts a holding into the account (its id is not read) and gives its new id.
std::int64_t insert_holding(Db& db, std::int64_t account_id, const records::Holding& holding);

// Inserts the holdings into the account in list order, on one prepared statement.
void insert_holdings(Db& db, std::int64_t account_id,
                     const std::vector<records::Holding>& holdings);

// Whether the holding exists.
bool holding_exists(Db& db, std::int64_t holding_id);

// Replaces all seven members of the holding (all but its id); its account never changes. No row is
// not an error.
void update_holding(Db& db, std::int64_t holding_id, const records::Holding& holding);

// Deletes the holding. No row is not an error.
void delete_holding(Db& db, std::int64_t holding_id);

// Every account's holdings, keyed by account id, each list by symbol (null first, then byte
// order) with the id ordering ties. One read of the whole table, which has no index on
// account_id, instead of one per account. A value that is not a number in a number column is
// read as 0 and added to `non_numbers`.
std::unordered_map<std::int64_t, std::vector<records::Holding>> read_holdings_by_account(
    Db& db, std::vector<NonNumber>& non_numbers);

}  // namespace store
