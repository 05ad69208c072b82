// The cashflows table as typed rows: money paid into an account (negative) or taken out
// (positive) on a day. Every function takes an open connection and leaves the transaction to
// its caller, so several compose in one.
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

// Inserts the cash flow (its id is not read); its date is stored in full form (stored_date).
void insert_cashflow(Db& db, std::int64_t account_id, const records::Cashflow& flow);

// Replaces every column but the account of the account's cash flow `cashflow_id`; false (and
// nothing changed) when the account has no such cash flow.
bool update_cashflow(Db& db, std::int64_t account_id, std::int64_t cashflow_id,
                     const records::Cashflow& flow);
// Deletes the account's cash flow `cashflow_id`; false when it had none.
bool delete_cashflow(Db& db, std::int64_t account_id, std::int64_t cashflow_id);

// The account's cash flows by date as text (chronological for the stored form), the id
// ordering same-day rows; none for an unknown account.
std::vector<records::Cashflow> read_cashflows(Db& db, std::int64_t account_id);

// Every account's cash flows, keyed by account id, each list ordered as read_cashflows. One
// read of the whole table, which has no index on account_id, instead of one per account. A
// value that is not a number in a number column is read as 0 and added to `non_numbers`.
std::unordered_map<std::int64_t, std::vector<records::Cashflow>> read_cashflows_by_account(
    Db& db, std::vector<NonNumber>& non_numbers);

}  // namespace store
