// The records that cross layers, one shape each: an account, a holding, a cash flow and a
// valuation, as the store keeps them, as a request body gives them, as valuation reads them and
// as a broker's file yields them. A record not yet stored has id 0. Each to_json writes the
// record's members in table order, values as stored, which is how the API lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace records {

// An account; every column of table `accounts`.
struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> ticker;
  std::optional<std::string> benchmark_ticker;
  std::optional<std::string> notes;
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
  // 1 (the default) or 0 as the service writes it; null, or another number, only from an
  // imported document. Null and any non-zero number mean liquid.
  std::optional<double> liquid = 1.0;
};

// A debt's terms, changed together; null clears a term.
struct DebtTerms {
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
};

// A position of an investment account.
struct Holding {
  std::int64_t id = 0;
  std::optional<std::string> symbol;  // as typed; null or empty: no market symbol
  std::optional<std::string> name;
  double avg_price = 0.0;  // average price paid per unit
  double units = 0.0;
  std::optional<std::string> buy_date;  // YYYY-MM-DD; null or empty: undated
  std::optional<double> manual_growth_rate;
  std::optional<double> current_value;  // hand-entered value of the whole holding; 0 is a value
};

// Money paid into an account (negative) or taken out (positive) on a day.
struct Cashflow {
  std::int64_t id = 0;
  std::string date;  // YYYY-MM-DD
  double amount = 0.0;
  std::optional<double> units;
  std::optional<std::string> note;
};

// What an account was worth on a day.
struct Valuation {
  std::int64_t id = 0;
  std::string date;  // YYYY-MM-DD
  double value = 0.0;
};

// The nine columns; `liquid` is an integer when it holds a whole number (as its INTEGER
// column keeps one), never a boolean.
nlohmann::ordered_json to_json(const Account& account);
// The eight members: id, symbol, name, avg_price, units, buy_date, manual_growth_rate,
// current_value.
nlohmann::ordered_json to_json(const Holding& holding);
// id, date, amount, units, note.
nlohmann::ordered_json to_json(const Cashflow& flow);
// id, date, value.
nlohmann::ordered_json to_json(const Valuation& valuation);

}  // namespace records
