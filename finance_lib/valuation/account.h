// Valuation of one account from the rows it is given. Investment accounts are the sum of their
// holdings; every other category is valued from its dated valuations and cash flows, with one
// rule per category: a house is set beside the UK House Price Index, a pension with a benchmark
// is rolled forward by the benchmark's price move, a debt gets a payoff projection. Besides the
// record the dashboard shows, each account hands back its dated flows and the value that closes
// them, which the portfolio summary pools into one blended rate. Nothing here reads the store
// or asks the market: prices, returns and the index come in the quotes it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/quotes/quotes.h"
#include "finance_lib/records/records.h"
#include "finance_lib/valuation/amortization.h"
#include "finance_lib/valuation/holding.h"
#include "finance_lib/valuation/xirr.h"

namespace valuation {

// A house set beside the UK House Price Index; each member null when its lookup found nothing.
struct HpiComparison {
  std::optional<std::string> latest_date;                 // YYYY-MM of the latest published index
  std::optional<double> annual_change_pct;                // a fraction: 0.021 is 2.1 %
  std::optional<double> cagr_10y;                         // compound annual growth over 10 years
  std::optional<double> implied_value_if_tracking_index;  // first valuation moved with the index
};

// What the dashboard shows for an account. Field names are the JSON keys. An investment
// account (category exactly "investment") has no interest_rate, monthly_payment or
// amortization member at all; other categories have all three, null where they do not apply.
struct ComputedAccount {
  std::int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<double> current_value;
  std::optional<double> cost_basis;
  std::optional<double> xirr;
  std::optional<double> market_rate;
  std::string value_method;  // "holdings", "manual_valuation", "benchmark_interpolated", "manual"
  std::optional<std::vector<ComputedHolding>> holdings;  // by symbol; null outside investment
  int undated_holdings = 0;
  std::optional<HpiComparison> hpi;  // houses with a valuation only
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
  std::optional<Amortization> amortization;
  std::optional<std::string> last_updated;  // the last valuation's date, else the last flow's
  bool liquid = true;
};

// An account's valuation with what it adds to the blended rate.
struct AccountValuation {
  ComputedAccount account;
  std::vector<CashFlow> flows;       // dated money in and out, without the closing flow
  std::optional<double> flow_value;  // closes `flows`; null keeps the account out of the blend
};

// What an account is valued from, each list in the order the rules rely on: holdings by symbol
// (null first, then byte order), cash flows and valuations by date as text (chronological for
// the stored form, so the last valuation is the latest); ties by id.
struct AccountRecords {
  std::vector<records::Holding> holdings;
  std::vector<records::Cashflow> cashflows;
  std::vector<records::Valuation> valuations;
};

// Every account's records by account id; an account that is not a key has none.
using RecordsById = std::unordered_map<std::int64_t, AccountRecords>;

// Values `account` on `today` from its records and `quotes`: an investment account from its
// holdings only, any other from its cash flows and valuations only. Throws ValuationError
// naming the account and the text when a date it needs does not parse; a figure missing from
// the quotes only shows as a null. `conversion` applies to the holdings' live prices only.
AccountValuation compute_account(const records::Account& account, const AccountRecords& records,
                                 const quotes::Quotes& quotes, std::chrono::sys_days today,
                                 const Conversion& conversion = {});

// 13 members for an investment account, 16 for the others, in the order the API promises.
nlohmann::ordered_json to_json(const ComputedAccount& a);
nlohmann::ordered_json to_json(const HpiComparison& hpi);

namespace detail {
// The house-price month of `day`, "YYYY-MM".
std::string month_of(std::chrono::sys_days day);
}  // namespace detail

}  // namespace valuation
