// Rows and market figures in memory and a fixed today for the account and summary tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/quotes/quotes.h"
#include "finance_lib/valuation/account.h"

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

// A book of rows as the store would hand them to valuation, kept in memory: each account's
// holdings, cash flows and valuations in the order they are added (tests add them in the order
// the store reads them), and the market's figures (none until a test adds them).
class BookFixture : public ::testing::Test {
 protected:
  // A value as a column would hold it.
  using Stored = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

  std::int64_t account(const std::string& name, const std::string& category) {
    ::records::Account row;
    row.id = static_cast<std::int64_t>(accounts.size()) + 1;
    row.name = name;
    row.category = category;
    row.liquid = 1.0;  // the column's default
    accounts.push_back(row);
    return row.id;
  }
  // Sets one column of an account; `column` is a literal of the test.
  void set(std::int64_t id, const std::string& column, const Stored& value) {
    ::records::Account& row = accounts.at(static_cast<std::size_t>(id - 1));
    auto number = [&]() -> std::optional<double> {
      if (auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
      if (auto* d = std::get_if<double>(&value)) return *d;
      return std::nullopt;
    };
    if (column == "benchmark_ticker") {
      auto* text = std::get_if<std::string>(&value);
      row.benchmark_ticker = text ? std::optional<std::string>(*text) : std::nullopt;
    } else if (column == "interest_rate") {
      row.interest_rate = number();
    } else if (column == "monthly_payment") {
      row.monthly_payment = number();
    } else if (column == "liquid") {
      row.liquid = number();
    } else {
      throw std::logic_error("no column " + column);
    }
  }
  void cashflow(std::int64_t id, const std::string& date, double amount) {
    ::records::Cashflow flow;
    flow.date = date;
    flow.amount = amount;
    records[id].cashflows.push_back(flow);
  }
  void valuation(std::int64_t id, const std::string& date, double value) {
    records[id].valuations.push_back({.date = date, .value = value});
  }
  std::int64_t holding(std::int64_t id, const HoldingSpec& h) {
    ::records::Holding row;
    row.id = ++holdings_added;
    row.symbol = h.symbol;
    row.name = "holding";
    row.avg_price = h.avg_price;
    row.units = h.units;
    row.buy_date = h.buy_date;
    row.manual_growth_rate = h.manual_growth_rate;
    row.current_value = h.current_value;
    records[id].holdings.push_back(row);
    return row.id;
  }

  // The account's valuation on its own.
  valuation::AccountValuation value(std::int64_t id) {
    return valuation::compute_account(accounts.at(static_cast<std::size_t>(id - 1)), records[id],
                                      quotes, TODAY);
  }

  std::vector<::records::Account> accounts;  // in the order added
  valuation::RecordsById records;
  std::int64_t holdings_added = 0;
  quotes::Quotes quotes;
};

}  // namespace valuation_test
