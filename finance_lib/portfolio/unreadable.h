// Rows the store holds that cannot be read as what they stand for: an account of a type the
// program does not know, a date that is not a date, text where a number belongs, a snapshot's
// breakdown that is not an object of numbers. Only a store changed by hand holds them (the
// routes and the import refuse such values). Readers set such a row aside and name it, so
// the rest of the store still loads and the row can be deleted, instead of failing every load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/accounts.h"
#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/snapshots.h"
#include "finance_lib/store/valuations.h"

namespace portfolio {

// One row set aside.
struct UnreadableRow {
  std::string kind;  // "account", "holding", "cash_flow", "valuation" or "snapshot"
  std::int64_t id = 0;
  std::optional<std::int64_t> account_id;  // the account of a holding, cash flow or valuation
  std::string reason;  // what cannot be read, in plain words naming the account or the day
};
// {"kind", "id", "account_id", "reason"}.
nlohmann::ordered_json to_json(const UnreadableRow& row);

// The rows valuation reads, each readable, and the rows set aside. An account set aside takes
// its rows with it (they are not named on their own); a holding, cash flow or valuation set
// aside leaves its account valued from the rest.
struct ReadableRows {
  std::vector<records::Account> accounts;  // in the store's order
  std::unordered_map<std::int64_t, std::vector<records::Holding>> holdings;
  std::unordered_map<std::int64_t, std::vector<records::Cashflow>> cashflows;
  std::unordered_map<std::int64_t, std::vector<records::Valuation>> valuations;
  std::vector<UnreadableRow> unreadable;  // accounts first, then holdings, cash flows, valuations
};

// Reads the accounts and their rows on `db`, inside the caller's transaction, setting aside
// those that cannot be read.
ReadableRows read_readable_rows(store::Db& db);

// The snapshots `rows` split into those that can be read (order kept) and those set aside: a
// date that is not a date, a total that is not a number (read on `db`), a breakdown that is not
// a JSON object of numbers (a null breakdown counts as an empty one).
struct CheckedSnapshots {
  std::vector<store::Snapshot> readable;
  std::vector<UnreadableRow> unreadable;
};
CheckedSnapshots check_snapshots(store::Db& db, std::vector<store::Snapshot> rows);

// The breakdown of a readable snapshot as an object of numbers; an empty object for null.
// Null (nothing) when the text is not such an object.
std::optional<nlohmann::json> read_breakdown(const std::optional<std::string>& text);

}  // namespace portfolio
