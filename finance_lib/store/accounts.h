// The accounts table as typed rows, and the reads and writes made on it. Every function takes
// an open connection and leaves the transaction to its caller, so several compose in one.
// Nothing here checks a category or any other rule: that is the portfolio layer's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace store {

// One row of `accounts`, every column, in table order.
struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> ticker;
  std::optional<std::string> benchmark_ticker;
  std::optional<std::string> notes;
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
  // 1 or 0 as the service writes it; null, or another number, only from an imported document.
  std::optional<double> liquid;
};

// The nine columns in table order, values as stored: `liquid` is an integer when it holds a
// whole number (as its INTEGER column keeps one), never a boolean.
nlohmann::ordered_json to_json(const Account& account);

// What a new account is created with; `liquid` is written as 1 or 0.
struct NewAccount {
  std::string name;
  std::string category;
  std::optional<std::string> ticker;
  std::optional<std::string> benchmark_ticker;
  std::optional<std::string> notes;
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
  bool liquid = true;
};

// Every account, by category and then name in byte order (capitals before lower case); the id
// only makes the order of equal rows repeatable.
std::vector<Account> read_accounts(Db& db);

// Whether the account exists.
bool account_exists(Db& db, std::int64_t account_id);

// The account's category; nothing when there is no such account.
std::optional<std::string> account_category(Db& db, std::int64_t account_id);

// Inserts the account and gives its new id.
std::int64_t insert_account(Db& db, const NewAccount& account);

// Sets both debt terms; null clears a term. Any category; no row is not an error.
void update_debt_terms(Db& db, std::int64_t account_id, std::optional<double> interest_rate,
                       std::optional<double> monthly_payment);

// Sets `liquid` to 1 or 0. No row is not an error.
void update_liquidity(Db& db, std::int64_t account_id, bool liquid);

// Deletes the account; its cash flows, valuations and holdings follow through their ON DELETE
// CASCADE. False when there was no such account.
bool delete_account(Db& db, std::int64_t account_id);
// Sets the account's name, stored as given.
void rename_account(Db& db, std::int64_t account_id, const std::string& name);

}  // namespace store
