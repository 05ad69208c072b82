// The valuations table as typed rows: what an account was worth on a day. Every function takes
// an open connection and leaves the transaction to its caller, so several compose in one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "finance_lib/records/records.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/non_numbers.h"

namespace store {

// Inserts a valuation (its id is not read); its date is stored in full form (stored_date).
void insert_valuation(Db& db, std::int64_t account_id, const records::Valuation& valuation);

// Replaces the date and value of the account's valuation `valuation_id`; false (and nothing
// changed) when the account has no such valuation.
bool update_valuation(Db& db, std::int64_t account_id, std::int64_t valuation_id,
                      const records::Valuation& valuation);
// Deletes the account's valuation `valuation_id`; false when it had none.
bool delete_valuation(Db& db, std::int64_t account_id, std::int64_t valuation_id);

// The account's valuations by date as text (chronological for the stored form), the id
// ordering same-day rows; none for an unknown account.
std::vector<records::Valuation> read_valuations(Db& db, std::int64_t account_id);

// Every account's valuations, keyed by account id, each list ordered as read_valuations. One
// read of the whole table, which has no index on account_id, instead of one per account. A
// value that is not a number is read as 0 and added to `non_numbers`.
std::unordered_map<std::int64_t, std::vector<records::Valuation>> read_valuations_by_account(
    Db& db, std::vector<NonNumber>& non_numbers);

}  // namespace store
