// The portfolio summary at the top of the dashboard: every account valued, net worth with its
// assets and debts, one blended money-weighted rate over the assets whose rate is known (with
// the share of assets it covers and the length of its track record), one value-weighted market
// rate, and the split of assets into liquid and illiquid money.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/quotes/quotes.h"
#include "finance_lib/valuation/account.h"

namespace valuation {

// Categories counted liquid, and illiquid, whatever an account's own flag says. Debts are never
// split; any other category follows the account's `liquid` flag.
inline constexpr std::array<std::string_view, 2> LIQUID_CATEGORIES{"investment", "bank"};
inline constexpr std::array<std::string_view, 2> ILLIQUID_CATEGORIES{"pension", "house"};

struct Liquidity {
  double liquid = 0.0;
  double illiquid = 0.0;
};

// Field names are the JSON keys. Totals are 0.0, never null, without accounts.
struct Summary {
  std::vector<ComputedAccount> accounts;      // by category, then name; debts included
  double total_value = 0.0;                   // total_assets − total_debt
  double total_assets = 0.0;                  // non-zero values of every non-debt account
  double total_debt = 0.0;                    // non-zero values of the debts, as stored
  std::optional<double> blended_xirr;         // over the pooled flows of the non-debt accounts
  std::optional<double> blended_market_rate;  // value-weighted mean of the accounts' rates
  std::optional<double> xirr_coverage;        // pooled value ÷ total_assets
  std::optional<double> xirr_track_years;     // earliest pooled flow to today, days ÷ 365.0
  Liquidity liquidity;
  // When the market prices valued here stood (seconds since 1970 UTC): the latest of them;
  // null when no price was had.
  std::optional<std::int64_t> prices_as_of;
};

// Values `accounts`, in the order given (the dashboard's: by category, then name), on `today`,
// each from its entry in `records` and the figures in `quotes` (see `needs_of` for what they
// should hold). Any account's ValuationError fails the whole call; a figure missing from the
// quotes only shows as a null. `conversion` applies to the holdings' live prices only.
Summary summary(const std::vector<records::Account>& accounts, const RecordsById& records,
                const quotes::Quotes& quotes, std::chrono::sys_days today,
                const Conversion& conversion = {});

// Splits the accounts' non-zero, non-null values into liquid and illiquid money, debts left
// out. Pure.
Liquidity liquidity_breakdown(const std::vector<ComputedAccount>& accounts);

// {"liquid", "illiquid"}.
nlohmann::ordered_json to_json(const Liquidity& l);
// The 10 members in the order the API promises; prices_as_of as "YYYY-MM-DDTHH:MM:SSZ".
nlohmann::ordered_json to_json(const Summary& s);

}  // namespace valuation
