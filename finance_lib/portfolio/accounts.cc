/*
 * Turns each account request into a short exchange with the store: open a connection, check, then
 * pass the write to `in_transaction`. Most refusals are thrown before a transaction begins; the
 * two replace operations also refuse from inside it, when the write finds no row. Deletes check
 * nothing. The connection is a local of each operation, so it closes on return and on a throw
 * alike, and calls share nothing but the database.
 */
#include "finance_lib/portfolio/accounts.h"

#include <algorithm>
#include <utility>

#include "finance_lib/store/accounts.h"
#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/valuations.h"

namespace portfolio {

namespace {

// Runs `write` in one transaction on `db` and commits it; a failure leaves the transaction to
// roll back when the connection closes.
template <class Write>
void in_transaction(store::Db& db, Write&& write) {
  // There is no rollback call: a throw from `write` skips the commit and must go on out of the
  // function that owns `db`. Code that caught it and kept using `db` would still be inside the
  // open transaction.
  db.begin();
  write();
  db.commit();
}

// For operations open to every category. Where the category matters, `category_of` gives the same
// refusal, so one read serves both checks.
void require_account(store::Db& db, std::int64_t account_id) {
  if (!store::account_exists(db, account_id)) {
    throw common::Refusal(common::RefusalKind::not_found, detail::ACCOUNT_NOT_FOUND);
  }
}

}  // namespace

namespace detail {

std::string category_of(store::Db& db, std::int64_t account_id) {
  std::optional<std::string> category = store::account_category(db, account_id);
  if (!category) throw common::Refusal(common::RefusalKind::not_found, ACCOUNT_NOT_FOUND);
  // `*category` names a part of a local, which would be copied without the move.
  return std::move(*category);
}

}  // namespace detail

bool is_category(std::string_view category) {
  // `category` is a string_view, so `==` compares the text and not the addresses.
  return std::any_of(std::begin(CATEGORIES), std::end(CATEGORIES),
                     [&](const char* c) { return category == c; });
}

// These three only compare text: a word outside CATEGORIES would count as taking valuations. They
// rely on `create_account` having turned such words away.
bool takes_holdings(std::string_view category) { return category == "investment"; }
bool takes_valuations(std::string_view category) { return category != "investment"; }
bool takes_debt_terms(std::string_view category) { return category == "debt"; }

std::vector<records::Account> list_accounts(const std::filesystem::path& db_path) {
  store::Db db = store::get_db(db_path);
  return store::read_accounts(db);
}

std::int64_t create_account(const std::filesystem::path& db_path, const records::Account& account) {
  // Checked before the store is opened, so a refused category never reaches the database.
  if (!is_category(account.category)) {
    throw common::Refusal(common::RefusalKind::invalid, detail::UNKNOWN_CATEGORY, "category");
  }
  store::Db db = store::get_db(db_path);
  std::int64_t id = 0;
  in_transaction(db, [&] { id = store::insert_account(db, account); });
  // Reached only after the commit, so a caller never holds the id of an account that was rolled
  // back.
  return id;
}

void set_debt_terms(const std::filesystem::path& db_path, std::int64_t account_id,
                    const records::DebtTerms& terms) {
  store::Db db = store::get_db(db_path);
  // `category_of` throws for an unknown account, so that case is reported as not found and not as
  // a wrong category.
  if (!takes_debt_terms(detail::category_of(db, account_id))) {
    throw common::Refusal(common::RefusalKind::invalid, detail::TERMS_ONLY_FOR_DEBT);
  }
  in_transaction(db, [&] { store::update_debt_terms(db, account_id, terms); });
}

void set_liquidity(const std::filesystem::path& db_path, std::int64_t account_id, bool liquid) {
  store::Db db = store::get_db(db_path);
  require_account(db, account_id);
  in_transaction(db, [&] { store::update_liquidity(db, account_id, liquid); });
}

void delete_account(const std::filesystem::path& db_path, std::int64_t account_id) {
  store::Db db = store::get_db(db_path);
  // One transaction covers the whole delete, so a failure part way leaves the account as it was.
  in_transaction(db, [&] { store::delete_account(db, account_id); });
}

void add_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                  const records::Cashflow& flow) {
  store::Db db = store::get_db(db_path);
  require_account(db, account_id);
  in_transaction(db, [&] { store::insert_cashflow(db, account_id, flow); });
}

void add_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                   const records::Valuation& valuation) {
  store::Db db = store::get_db(db_path);
  // A "house" or "debt" account passes; an "investment" account is refused before anything is
  // written.
  if (!takes_valuations(detail::category_of(db, account_id))) {
    throw common::Refusal(common::RefusalKind::invalid, detail::NO_VALUATIONS_FOR_INVESTMENT);
  }
  in_transaction(db, [&] { store::insert_valuation(db, account_id, valuation); });
}

void rename_account(const std::filesystem::path& db_path, std::int64_t account_id,
                    const std::string& name) {
  store::Db db = store::get_db(db_path);
  require_account(db, account_id);
  in_transaction(db, [&] { store::rename_account(db, account_id, name); });
}

void replace_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                       std::int64_t valuation_id, const records::Valuation& valuation) {
  store::Db db = store::get_db(db_path);
  // Checked apart from the row, so the user learns which of the two is missing, the account or the
  // valuation.
  require_account(db, account_id);
  in_transaction(db, [&] {
    // The update is given both ids, so a valuation of another account counts as not found.
    // Throwing here leaves before the commit.
    if (!store::update_valuation(db, account_id, valuation_id, valuation)) {
      throw common::Refusal(common::RefusalKind::not_found, detail::VALUATION_NOT_FOUND);
    }
  });
}

void replace_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                      std::int64_t cashflow_id, const records::Cashflow& flow) {
  store::Db db = store::get_db(db_path);
  require_account(db, account_id);
  // Same pattern as `replace_valuation`: the row's existence is learnt from the update itself,
  // inside the transaction.
  in_transaction(db, [&] {
    if (!store::update_cashflow(db, account_id, cashflow_id, flow)) {
      throw common::Refusal(common::RefusalKind::not_found, detail::CASHFLOW_NOT_FOUND);
    }
  });
}

void delete_valuation(const std::filesystem::path& db_path, std::int64_t account_id,
                      std::int64_t valuation_id) {
  store::Db db = store::get_db(db_path);
  in_transaction(db, [&] { store::delete_valuation(db, account_id, valuation_id); });
}

void delete_cashflow(const std::filesystem::path& db_path, std::int64_t account_id,
                     std::int64_t cashflow_id) {
  store::Db db = store::get_db(db_path);
  in_transaction(db, [&] { store::delete_cashflow(db, account_id, cashflow_id); });
}

nlohmann::ordered_json to_json(const AccountHistory& history) {
  // Made as an array from the start, so that an empty list is written as [] and not as null.
  nlohmann::ordered_json flows = nlohmann::ordered_json::array();
  for (const auto& flow : history.cashflows) flows.push_back(records::to_json(flow));
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& value : history.valuations) values.push_back(records::to_json(value));
  nlohmann::ordered_json j;
  j["cashflows"] = std::move(flows);
  j["valuations"] = std::move(values);
  return j;
}

AccountHistory account_history(const std::filesystem::path& db_path, std::int64_t account_id) {
  store::Db db = store::get_db(db_path);
  AccountHistory history;
  // Only reads, yet in a transaction: otherwise a write from another connection could fall between
  // them and pair old cash flows with new valuations.
  in_transaction(db, [&] {
    history.cashflows = store::read_cashflows(db, account_id);
    history.valuations = store::read_valuations(db, account_id);
  });
  return history;
}

}  // namespace portfolio
