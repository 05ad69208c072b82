/*
 * Turns the four record types into ordered JSON objects, one overload per type. Keys appear in the
 * order they are assigned, because ordered_json keeps insertion order, so moving an assignment
 * changes the output. Optional fields go through common::nullable, except an account's `liquid`,
 * which has its own conversion.
 */
#include "finance_lib/records/records.h"

#include <cmath>

#include "finance_lib/common/json_util.h"

namespace records {

namespace {

using Json = nlohmann::ordered_json;

// A number of an INTEGER column as SQLite gives it back: a whole number in range is an integer,
// anything else stays the double it is.
Json integer_column(const std::optional<double>& value) {
  if (!value) return nullptr;
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  // The upper bound is strict because 2^63 is exact as a double but one more than the largest
  // int64, and casting it would be undefined. NaN fails the first comparison and infinity fails
  // the range, so both stay doubles. 1.0 becomes 1, while 0.5 is returned as it is.
  if (std::trunc(*value) == *value && *value >= -LIMIT && *value < LIMIT) {
    return static_cast<std::int64_t>(*value);
  }
  return *value;
}

}  // namespace

Json to_json(const Account& account) {
  Json j;
  j["id"] = account.id;
  j["name"] = account.name;
  j["category"] = account.category;
  j["ticker"] = common::nullable(account.ticker);
  j["benchmark_ticker"] = common::nullable(account.benchmark_ticker);
  j["notes"] = common::nullable(account.notes);
  j["interest_rate"] = common::nullable(account.interest_rate);
  j["monthly_payment"] = common::nullable(account.monthly_payment);
  j["liquid"] = integer_column(account.liquid);
  return j;
}

Json to_json(const Holding& holding) {
  Json j;
  j["id"] = holding.id;
  j["symbol"] = common::nullable(holding.symbol);
  j["name"] = common::nullable(holding.name);
  j["avg_price"] = holding.avg_price;
  j["units"] = holding.units;
  j["buy_date"] = common::nullable(holding.buy_date);
  j["manual_growth_rate"] = common::nullable(holding.manual_growth_rate);
  j["current_value"] = common::nullable(holding.current_value);
  return j;
}

Json to_json(const Cashflow& flow) {
  Json j;
  j["id"] = flow.id;
  j["date"] = flow.date;
  j["amount"] = flow.amount;
  j["units"] = common::nullable(flow.units);
  j["note"] = common::nullable(flow.note);
  return j;
}

Json to_json(const Valuation& valuation) {
  Json j;
  j["id"] = valuation.id;
  j["date"] = valuation.date;
  j["value"] = valuation.value;
  return j;
}

}  // namespace records
