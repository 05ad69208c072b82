// A fresh store, a market stub and a fixed today for the account and summary tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/store/db.h"
#include "finance_lib/valuation/account.h"
#include "tests/support/market_stub.h"
#include "tests/support/temp_dir.h"

namespace valuation_test {

using namespace std::chrono;

inline constexpr sys_days TODAY{2025y / January / 31d};

inline std::string days_ago(int n) { return common::format_date(TODAY - days{n}); }

// The JSON's member names, in order.
inline std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

struct HoldingSpec {
  std::optional<std::string> symbol;
  double avg_price = 0.0;
  double units = 1.0;
  std::optional<std::string> buy_date;
  std::optional<double> manual_growth_rate;
  std::optional<double> current_value;
};

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() { store::init_db(db_path()); }

  std::filesystem::path db_path() const { return dir.path / "finance.db"; }

  std::int64_t account(const std::string& name, const std::string& category) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "INSERT INTO accounts (name, category) VALUES (?1, ?2)")
        .bind(1, name)
        .bind(2, category)
        .run();
    return db.last_insert_rowid();
  }
  // Sets one column of an account; `column` is a literal of the test, never input.
  void set(std::int64_t id, const std::string& column, const store::Value& value) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "UPDATE accounts SET " + column + " = ?1 WHERE id = ?2")
        .bind(1, value)
        .bind(2, id)
        .run();
  }
  void cashflow(std::int64_t id, const std::string& date, double amount) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "INSERT INTO cashflows (account_id, date, amount) VALUES (?1, ?2, ?3)")
        .bind(1, id)
        .bind(2, date)
        .bind(3, amount)
        .run();
  }
  void valuation(std::int64_t id, const std::string& date, double value) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db, "INSERT INTO valuations (account_id, date, value) VALUES (?1, ?2, ?3)")
        .bind(1, id)
        .bind(2, date)
        .bind(3, value)
        .run();
  }
  std::int64_t holding(std::int64_t id, const HoldingSpec& h) {
    store::Db db = store::get_db(db_path());
    store::Stmt(db,
                "INSERT INTO holdings (account_id, symbol, name, avg_price, units, buy_date, "
                "manual_growth_rate, current_value) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, id)
        .bind(2, h.symbol)
        .bind(3, "holding")
        .bind(4, h.avg_price)
        .bind(5, h.units)
        .bind(6, h.buy_date)
        .bind(7, h.manual_growth_rate)
        .bind(8, h.current_value)
        .run();
    return db.last_insert_rowid();
  }

  // The account's valuation, read as the summary reads it.
  valuation::AccountValuation value(std::int64_t id) {
    store::Db db = store::get_db(db_path());
    for (const auto& row : valuation::read_accounts(db)) {
      if (row.id == id) return valuation::compute_account(db, row, md, TODAY);
    }
    throw std::logic_error("no account " + std::to_string(id));
  }

  test_support::TempDir dir;
  test_support::MarketStub stub;
  market::MarketData md{stub.url(), stub.url()};
};

}  // namespace valuation_test
