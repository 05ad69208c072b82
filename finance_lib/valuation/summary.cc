/*
 * Folds the given accounts into portfolio figures. One pass values each row with compute_account,
 * adds up debts and assets apart, and pools the dated flows of the accounts that are not debts.
 * The blended rate is worked out after that pass, once the pool and the value closing it are
 * complete. The market rate and the liquidity split are then read from the computed accounts, not
 * from the rows.
 */
#include "finance_lib/valuation/summary.h"

#include <algorithm>
#include <string>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"

namespace valuation {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view category) {
  return std::find(set.begin(), set.end(), category) != set.end();
}

// Null and 0 are treated alike: neither adds to a total nor carries weight in an average.
bool counts(const std::optional<double>& value) { return value && *value != 0.0; }

}  // namespace

Summary summary(const std::vector<records::Account>& accounts, const RecordsById& records,
                const quotes::Quotes& quotes, std::chrono::sys_days today,
                const Conversion& conversion) {
  Summary out;
  double assets = 0.0;
  double debt = 0.0;
  double flow_total = 0.0;
  std::vector<CashFlow> pool;
  // Stands in for an account without records; being a named object, it lets the choice below bind
  // by reference instead of copying the records.
  const AccountRecords none;
  out.accounts.reserve(accounts.size());
  for (const auto& row : accounts) {
    auto it = records.find(row.id);
    AccountValuation v =
        compute_account(row, it == records.end() ? none : it->second, quotes, today, conversion);
    // Only the account is moved out of `v`; its flows and flow_value are still read below.
    const ComputedAccount& a = out.accounts.emplace_back(std::move(v.account));
    if (a.category == "debt") {
      // A debt's flows never enter the blended rate.
      if (counts(a.current_value)) debt += *a.current_value;
      continue;
    }
    // Flows with no value to close them would enter the pool as money paid in that is now worth
    // nothing, dragging the rate down.
    if (!v.flows.empty() && v.flow_value) {
      pool.insert(pool.end(), v.flows.begin(), v.flows.end());
      flow_total += *v.flow_value;
    }
    if (counts(a.current_value)) assets += *a.current_value;
  }

  out.total_assets = assets;
  out.total_debt = debt;
  out.total_value = assets - debt;

  if (!pool.empty() && flow_total != 0.0) {
    // The date is copied out before the closing flow is added, because push_back may invalidate
    // the iterator.
    auto earliest = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
                      return a.date < b.date;
                    })->date;
    // One closing flow for the whole portfolio.
    pool.push_back({today, flow_total});
    out.blended_xirr = xirr(pool);
    // A first flow 730 days ago gives 2.0 years.
    out.xirr_track_years = static_cast<double>((today - earliest).count()) / 365.0;
  }

  double numerator = 0.0;
  double denominator = 0.0;
  for (const auto& a : out.accounts) {
    // An account without a rate is left out of the weights too, rather than counted as 0 %. With
    // 3,000 at 0.05 and 1,000 at 0.09 the result is 240 / 4,000 = 0.06.
    if (!counts(a.current_value) || !a.market_rate) continue;
    numerator += *a.current_value * *a.market_rate;
    denominator += *a.current_value;
  }
  if (denominator != 0.0) out.blended_market_rate = detail::finite_or_null(numerator / denominator);

  if (out.blended_xirr && assets != 0.0) {
    // Pooled closing values of 60,000 against assets of 80,000 give 0.75.
    out.xirr_coverage = detail::finite_or_null(flow_total / assets);
  }
  out.liquidity = liquidity_breakdown(out.accounts);
  out.prices_as_of = quotes::latest_price_time(quotes);
  return out;
}

Liquidity liquidity_breakdown(const std::vector<ComputedAccount>& accounts) {
  Liquidity out;
  for (const auto& a : accounts) {
    if (a.category == "debt" || !counts(a.current_value)) continue;
    const double value = *a.current_value;
    // The category lists are consulted first; the account's own `liquid` flag decides only for a
    // category in neither.
    if (contains(LIQUID_CATEGORIES, a.category)) {
      out.liquid += value;
    } else if (contains(ILLIQUID_CATEGORIES, a.category)) {
      out.illiquid += value;
    } else if (a.liquid) {
      out.liquid += value;
    } else {
      out.illiquid += value;
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const Liquidity& l) {
  return {{"liquid", l.liquid}, {"illiquid", l.illiquid}};
}

nlohmann::ordered_json to_json(const Summary& s) {
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const auto& a : s.accounts) accounts.push_back(to_json(a));
  nlohmann::ordered_json j;
  j["accounts"] = std::move(accounts);
  j["total_value"] = s.total_value;
  j["total_assets"] = s.total_assets;
  j["total_debt"] = s.total_debt;
  j["blended_xirr"] = common::nullable(s.blended_xirr);
  j["blended_market_rate"] = common::nullable(s.blended_market_rate);
  j["xirr_coverage"] = common::nullable(s.xirr_coverage);
  j["xirr_track_years"] = common::nullable(s.xirr_track_years);
  j["liquidity"] = to_json(s.liquidity);
  j["prices_as_of"] = s.prices_as_of
                          ? nlohmann::ordered_json(common::format_utc_time(*s.prices_as_of))
                          : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace valuation
