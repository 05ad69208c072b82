/*
 * Works out what one account is worth, what it cost, its yearly return and a market rate to
 * compare it with. compute_account sends investment accounts to a sum over their holdings and all
 * others to their cash flows and valuations. Both paths build dated flows, negative for money paid
 * in, and give xirr a copy that ends with today's value as a positive flow. The flows and the
 * value matching them are also returned beside the account, for blending several accounts, and
 * to_json writes out the finished record.
 */
#include "finance_lib/valuation/account.h"

#include <cstdio>
#include <string>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"

namespace valuation {

namespace {

using std::chrono::sys_days;

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// How an account is named in an error: its id and name.
std::string label(const records::Account& account) {
  return "account " + std::to_string(account.id) + " \"" + account.name + "\"";
}

ComputedAccount base_record(const records::Account& account) {
  ComputedAccount out;
  out.id = account.id;
  out.name = account.name;
  out.category = account.category;
  // An account with no liquid flag counts as liquid; only a stored 0 makes it illiquid.
  out.liquid = !account.liquid || *account.liquid != 0.0;
  return out;
}

// Averages the holdings' market rates weighted by current value: 300 at 0.10 and 100 at 0.02 give
// 32 / 400 = 0.08. A holding without a rate stays out of both sums, so it doesn't pull the average
// towards zero.
std::optional<double> weighted_market_rate(const std::vector<ComputedHolding>& holdings) {
  double numerator = 0.0;
  double denominator = 0.0;
  for (const auto& h : holdings) {
    if (!h.market_rate) continue;
    numerator += h.current_value * *h.market_rate;
    denominator += h.current_value;
  }
  // Reached when no holding has a rate, or when those that have one add up to no value.
  if (denominator == 0.0) return std::nullopt;
  return detail::finite_or_null(numerator / denominator);
}

AccountValuation value_investment(const records::Account& account,
                                  const std::vector<records::Holding>& rows,
                                  const quotes::Quotes& q, sys_days today,
                                  const Conversion& conversion) {
  AccountValuation result;
  ComputedAccount& out = result.account;
  out = base_record(account);
  out.value_method = "holdings";

  std::vector<ComputedHolding> holdings;
  holdings.reserve(rows.size());
  double value = 0.0;
  double cost = 0.0;
  for (const records::Holding& row : rows) {
    try {
      holdings.push_back(compute_holding(row, q, today, conversion));
    } catch (const ValuationError& e) {
      // The holding's error is thrown again with the account in front, since the holding code is
      // not given the account.
      throw ValuationError(label(account) + ": " + e.what());
    }
    value += holdings.back().current_value;
    cost += holdings.back().cost_basis;
    if (has_text(row.buy_date)) {
      // compute_holding has read this date already, so it parses.
      result.flows.push_back({common::parse_date(*row.buy_date), -(row.avg_price * row.units)});
      // Sums dated holdings only, so the closing value covers the same holdings as the flows. With
      // one dated holding worth 600 and an undated one worth 400, the account is worth 1000 but
      // flow_value is 600. It stays empty when no holding has a date.
      result.flow_value = result.flow_value.value_or(0.0) + holdings.back().current_value;
    } else {
      ++out.undated_holdings;
    }
  }
  // An account with no holdings keeps an empty value and cost, which is different from a value of
  // 0.
  if (!rows.empty()) {
    out.current_value = value;
    out.cost_basis = cost;
  }

  if (result.flow_value && !result.flows.empty()) {
    // The closing value goes on a copy, so result.flows keeps the purchases alone and the value is
    // not counted twice by whoever adds flow_value to them.
    std::vector<CashFlow> series = result.flows;
    series.push_back({today, *result.flow_value});
    out.xirr = xirr(series);
  }
  // The average has to be taken before the holdings are moved into the record below.
  out.market_rate = weighted_market_rate(holdings);
  out.holdings = std::move(holdings);
  return result;
}

// The house set beside the index, and the index's growth as the market rate.
void compare_with_index(ComputedAccount& out, const records::Account& account,
                        const records::Valuation& first, const quotes::Quotes& q) {
  const sys_days first_day =
      detail::read_stored_date(first.date, label(account) + ": first valuation date");
  HpiComparison hpi;
  const auto& latest = q.hpi_latest;
  const auto& growth = q.hpi_cagr;
  // The index is looked up by the month of the first valuation, whatever its day.
  auto then = quotes::hpi_month(q, detail::month_of(first_day));
  if (latest) {
    hpi.latest_date = latest->date;
    hpi.annual_change_pct = latest->annual_change_pct;
  }
  if (growth) hpi.cagr_10y = growth->rate;
  // A month whose index is 0 gives no implied value rather than an infinite one.
  if (latest && then && then->index != 0.0) {
    // A house first valued at 200000 when the index was 100 would be 300000 with the index now at
    // 150.
    hpi.implied_value_if_tracking_index =
        detail::finite_or_null(first.value * (latest->index / then->index));
  }
  // Set even when no index figure was found, so a house with a valuation has an hpi record whose
  // members may be empty.
  out.hpi = hpi;
  if (growth) out.market_rate = growth->rate;
}

// Rolls the last valuation forward by the benchmark's move since its date.
void roll_forward(ComputedAccount& out, const records::Account& account,
                  const records::Valuation& last, const quotes::Quotes& q) {
  // The caller must have checked that the account has a benchmark, as value_by_records does with
  // has_text.
  const std::string& benchmark = *account.benchmark_ticker;
  const sys_days last_day =
      detail::read_stored_date(last.date, label(account) + ": last valuation date");
  const std::optional<double> then = quotes::price_on(q, benchmark, last_day);
  const auto listed = quotes::price(q, benchmark);
  const std::optional<double> now = listed ? std::optional(listed->value) : std::nullopt;
  // Both prices are needed and neither may be 0: a zero then would divide by zero, and a zero now
  // would wipe out the value. Otherwise the manual valuation and its method stand.
  if (then && now && *then != 0.0 && *now != 0.0) {
    // An overflowing ratio leaves the last valuation standing instead of an infinite value.
    if (auto rolled = detail::finite_or_null(last.value * (*now / *then))) {
      // A last valuation of 1000 with the benchmark moving from 50 to 60 becomes 1200. Value and
      // method change together, so the method tells which figure is shown.
      out.current_value = rolled;
      out.value_method = "benchmark_interpolated";
    }
  }
  // Independent of the step above: the market rate can be set even when the value could not be
  // rolled forward.
  if (auto trailing = quotes::trailing_return(q, benchmark)) {
    out.market_rate = trailing->rate;
  }
}

// Takes the front and back of each list as its earliest and latest record without sorting, so both
// lists must arrive in date order.
AccountValuation value_by_records(const records::Account& account,
                                  const std::vector<records::Cashflow>& cashflows,
                                  const std::vector<records::Valuation>& valuations,
                                  const quotes::Quotes& q, sys_days today) {
  AccountValuation result;
  ComputedAccount& out = result.account;
  out = base_record(account);
  out.value_method = "manual";

  double paid_in = 0.0;
  for (const auto& flow : cashflows) {
    // Money taken out does not lower the cost: flows of -100, -50 and 30 give a cost basis of 150.
    if (flow.amount < 0.0) paid_in += flow.amount;
  }
  const double cost_basis = -paid_in;

  if (!valuations.empty()) {
    const records::Valuation& last = valuations.back();
    out.current_value = last.value;
    out.value_method = "manual_valuation";
    if (account.category == "house") {
      compare_with_index(out, account, valuations.front(), q);
    } else if (account.category == "pension" && has_text(account.benchmark_ticker)) {
      roll_forward(out, account, last, q);
    }
  }
  // Cost stands in only when there is no valuation at all. A valuation of 0 is a value and is
  // kept. The method stays "manual" here.
  if (!out.current_value && cost_basis != 0.0) out.current_value = cost_basis;

  result.flows.reserve(cashflows.size() + 1);
  for (const auto& flow : cashflows) {
    // The account is named (a few allocations) only when the date does not read.
    const auto day = common::try_parse_date(flow.date);
    result.flows.push_back(
        {day ? *day : detail::read_stored_date(flow.date, label(account) + ": cash flow date"),
         flow.amount});
  }
  // Without cash flows the first valued amount counts as paid in on its date.
  if (result.flows.empty() && !valuations.empty()) {
    const records::Valuation& first = valuations.front();
    result.flows.push_back(
        {detail::read_stored_date(first.date, label(account) + ": first valuation date"),
         -first.value});
  }

  if (out.current_value && !result.flows.empty()) {
    std::vector<CashFlow> series = result.flows;
    series.push_back({today, *out.current_value});
    out.xirr = xirr(series);
  }

  if (account.category == "debt") {
    out.interest_rate = account.interest_rate;
    out.monthly_payment = account.monthly_payment;
    // A debt with no value or already at 0 has nothing to pay down and gets no schedule.
    if (out.current_value && *out.current_value != 0.0) {
      out.amortization =
          debt_amortization(out.current_value, account.interest_rate, account.monthly_payment);
    }
  }
  if (cost_basis != 0.0) out.cost_basis = cost_basis;
  if (!valuations.empty()) {
    // A valuation sets this date even when a cash flow is more recent.
    out.last_updated = valuations.back().date;
  } else if (!cashflows.empty()) {
    out.last_updated = cashflows.back().date;
  }

  // Unlike an investment account, an account without a rate stays out of the blend.
  if (!result.flows.empty() && out.xirr) result.flow_value = out.current_value;
  return result;
}

}  // namespace

AccountValuation compute_account(const records::Account& account, const AccountRecords& records,
                                 const quotes::Quotes& quotes, std::chrono::sys_days today,
                                 const Conversion& conversion) {
  // Holdings and the conversion matter only on this branch; cash flows and valuations of an
  // investment account are not read, nor are holdings of any other.
  if (account.category == "investment") {
    return value_investment(account, records.holdings, quotes, today, conversion);
  }
  return value_by_records(account, records.cashflows, records.valuations, quotes, today);
}

namespace detail {

// Zero-padded year and month, the key hpi_month is asked for: 15 March 2024 gives "2024-03".
std::string month_of(sys_days day) {
  const std::chrono::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()));
  return text;
}

}  // namespace detail

nlohmann::ordered_json to_json(const HpiComparison& hpi) {
  nlohmann::ordered_json j;
  j["latest_date"] = common::nullable(hpi.latest_date);
  j["annual_change_pct"] = common::nullable(hpi.annual_change_pct);
  j["cagr_10y"] = common::nullable(hpi.cagr_10y);
  j["implied_value_if_tracking_index"] = common::nullable(hpi.implied_value_if_tracking_index);
  return j;
}

nlohmann::ordered_json to_json(const ComputedAccount& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["name"] = a.name;
  j["category"] = a.category;
  j["current_value"] = common::nullable(a.current_value);
  j["cost_basis"] = common::nullable(a.cost_basis);
  j["xirr"] = common::nullable(a.xirr);
  j["market_rate"] = common::nullable(a.market_rate);
  j["value_method"] = a.value_method;
  // An investment account without holdings gives an empty list, while an account valued by its
  // records gives null.
  if (a.holdings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& h : *a.holdings) list.push_back(to_json(h));
    j["holdings"] = std::move(list);
  } else {
    j["holdings"] = nullptr;
  }
  j["undated_holdings"] = a.undated_holdings;
  j["hpi"] = a.hpi ? to_json(*a.hpi) : nlohmann::ordered_json(nullptr);
  // An investment account lacks these three keys altogether; a house or pension has them although
  // only a debt fills them.
  if (a.category != "investment") {
    j["interest_rate"] = common::nullable(a.interest_rate);
    j["monthly_payment"] = common::nullable(a.monthly_payment);
    j["amortization"] = a.amortization ? to_json(*a.amortization) : nlohmann::ordered_json(nullptr);
  }
  j["last_updated"] = common::nullable(a.last_updated);
  j["liquid"] = a.liquid;
  return j;
}

}  // namespace valuation
