// The holdings table as typed rows, and the reads and writes made on it. Every function takes
// an open connection and leaves the transaction to its caller, so several compose in one.
// Which accounts may hold holdings is the portfolio layer's rule, not checked here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace store {

// One row of `holdings` as its account sees it: every column but `account_id`, in table order.
struct Holding {
  std::int64_t id = 0;
  std::optional<std::string> symbol;  // as typed; null or empty: no market symbol
  std::optional<std::string> name;
  double avg_price = 0.0;
  double units = 0.0;
  std::optional<std::string> buy_date;  // YYYY-MM-DD; null or empty: undated
  std::optional<double> manual_growth_rate;
  std::optional<double> current_value;  // hand-entered value of the whole holding
};

// The eight members in table order, values as stored.
nlohmann::ordered_json to_json(const Holding& holding);

// The seven members a holding is written with, by hand or from a broker's file.
struct HoldingFields {
  std::optional<std::string> symbol;
  std::optional<std::string> name;
  double avg_price = 0.0;
  double units = 0.0;
  std::optional<double> current_value;
  std::optional<std::string> buy_date;  // null and "" both mean undated; a date in full form
  std::optional<double> manual_growth_rate;
};

// Inserts a holding into the account and gives its new id.
std::int64_t insert_holding(Db& db, std::int64_t account_id, const HoldingFields& fields);

// Inserts the holdings into the account in list order, on one prepared statement.
void insert_holdings(Db& db, std::int64_t account_id, const std::vector<HoldingFields>& holdings);

// Whether the holding exists.
bool holding_exists(Db& db, std::int64_t holding_id);

// Replaces all seven members of the holding; its account never changes. No row is not an error.
void update_holding(Db& db, std::int64_t holding_id, const HoldingFields& fields);

// Deletes the holding. No row is not an error.
void delete_holding(Db& db, std::int64_t holding_id);

// Every account's holdings, keyed by account id, each list by symbol (null first, then byte
// order) with the id ordering ties. One read of the whole table, which has no index on
// account_id, instead of one per account.
std::unordered_map<std::int64_t, std::vector<Holding>> read_holdings_by_account(Db& db);

}  // namespace store
