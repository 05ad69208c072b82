#include "finance_lib/valuation/summary.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"

namespace valuation {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view category) {
  return std::find(set.begin(), set.end(), category) != set.end();
}

bool counts(const std::optional<double>& value) { return value && *value != 0.0; }

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// What the valuation will ask the market-data layer about one symbol, as stored.
struct SymbolNeeds {
  bool benchmark = false;  // a benchmark's trailing return is asked for even without a price
  std::set<std::chrono::sys_days> days;  // a benchmark's price on each of these days
};

// A look-ahead lookup and where its benchmark prices on their days are written. The job may
// outlive the load that queued it, so it owns what it writes.
struct Lookahead {
  std::string key;
  std::function<void()> task;
  std::shared_ptr<detail::PricesOn> prices_on;  // null for the house-price lookups
};

// Looks up ahead, on the market's pool, what valuing `rows` will ask for, so the valuation
// finds the caches warm; a lookup whose stored date does not read is left to the valuation to
// fail on. Waits for them up to the market's load budget. Returns the benchmarks' prices on
// their days (never cached) as far as they came, and sets `all_done` when every lookup ended
// in time.
detail::PricesOn warm_lookups(const std::vector<AccountRow>& rows, const RecordsById& records,
                              market::MarketData& md, const Conversion& conversion,
                              bool& all_done) {
  std::map<std::string, SymbolNeeds> symbols;
  std::set<std::string> hpi_months;
  bool house = false;
  for (const AccountRow& row : rows) {
    auto it = records.find(row.id);
    if (it == records.end()) continue;
    const AccountRecords& r = it->second;
    if (row.category == "investment") {
      for (const HoldingRow& h : r.holdings) {
        if (has_text(h.symbol)) symbols[*h.symbol];
      }
      continue;
    }
    if (r.valuations.empty()) continue;
    if (row.category == "house") {
      house = true;
      if (auto first = common::try_parse_date(r.valuations.front().date)) {
        hpi_months.insert(detail::month_of(*first));
      }
    } else if (row.category == "pension" && has_text(row.benchmark_ticker)) {
      SymbolNeeds& needs = symbols[*row.benchmark_ticker];
      needs.benchmark = true;
      if (auto last = common::try_parse_date(r.valuations.back().date)) needs.days.insert(*last);
    }
  }

  // Longest chains first: benchmarks, then the index, then the other symbols.
  std::vector<Lookahead> lookups;
  auto symbol_lookup = [&md, &conversion](const std::string& symbol, const SymbolNeeds& needs) {
    auto prices_on = std::make_shared<detail::PricesOn>();
    auto task = [&md, conversion, symbol, needs, prices_on] {
      const auto listed = market::get_listed_price(md, symbol);
      const auto price = listed ? std::optional(listed->value) : std::nullopt;
      if (conversion.enabled && listed && listed->value != 0.0 && listed->currency) {
        market::get_rate(md, *listed->currency, conversion.display_currency);
      }
      if (needs.benchmark || (price && *price != 0.0)) market::get_historical_return(md, symbol, 5);
      for (auto day : needs.days) {
        (*prices_on)[{symbol, day}] =
            market::get_price_on(md, symbol, std::chrono::year_month_day{day});
      }
    };
    return Lookahead{symbol, std::move(task), prices_on};
  };
  for (const auto& [symbol, needs] : symbols) {
    if (needs.benchmark) lookups.push_back(symbol_lookup(symbol, needs));
  }
  if (house) {
    lookups.push_back({"UK HPI",
                       [&md] {
                         market::get_uk_hpi_latest(md);
                         market::get_uk_hpi_cagr(md, 10);
                       },
                       nullptr});
  }
  for (const std::string& month : hpi_months) {
    lookups.push_back(
        {"UK HPI " + month, [&md, month] { market::get_uk_hpi_at(md, month); }, nullptr});
  }
  for (const auto& [symbol, needs] : symbols) {
    if (!needs.benchmark) lookups.push_back(symbol_lookup(symbol, needs));
  }

  // A lookup answered wholly from the caches is done here; only the others go to the pool, so a
  // warm dashboard hands nothing to another thread.
  const auto deadline = std::chrono::steady_clock::now() + md.load_budget();
  std::vector<std::pair<std::shared_ptr<market::LookupJob>, const Lookahead*>> jobs;
  for (const Lookahead& l : lookups) {
    {
      market::CacheOnlyScope probe;
      l.task();
      if (probe.asked() == 0) continue;
    }
    if (l.prices_on) l.prices_on->clear();  // the probe's nulls are not answers
    jobs.emplace_back(md.pool().submit(l.key, l.task), &l);
  }
  all_done = true;
  detail::PricesOn prices_on;
  for (auto& [job, l] : jobs) {
    if (!job->wait_until(deadline)) {
      all_done = false;
      continue;
    }
    // A job queued by an earlier load under the same key wrote its own map, not this one.
    if (l->prices_on) prices_on.insert(l->prices_on->begin(), l->prices_on->end());
  }
  return prices_on;
}

}  // namespace

Summary summary(const std::vector<AccountRow>& accounts, const RecordsById& records,
                market::MarketData& md, std::chrono::sys_days today, bool look_ahead,
                const Conversion& conversion) {
  Summary out;
  double assets = 0.0;
  double debt = 0.0;
  double flow_total = 0.0;
  std::vector<CashFlow> pool;
  const AccountRecords none;
  std::optional<detail::PricesOn> prices_on;
  bool all_done = true;
  if (look_ahead) prices_on = warm_lookups(accounts, records, md, conversion, all_done);
  // Past the budget the valuation asks nothing: what is still being looked up counts as a
  // failed lookup now, and lands in the caches for the next load.
  std::optional<market::CacheOnlyScope> cache_only;
  if (!all_done) cache_only.emplace();
  out.accounts.reserve(accounts.size());
  for (const AccountRow& row : accounts) {
    auto it = records.find(row.id);
    AccountValuation v =
        detail::value_account(row, it == records.end() ? none : it->second, md, today,
                              prices_on ? &*prices_on : nullptr, conversion);
    const ComputedAccount& a = out.accounts.emplace_back(std::move(v.account));
    if (a.category == "debt") {
      // A debt's flows never enter the blended rate.
      if (counts(a.current_value)) debt += *a.current_value;
      continue;
    }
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
    auto earliest = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
                      return a.date < b.date;
                    })->date;
    // One closing flow for the whole portfolio.
    pool.push_back({today, flow_total});
    out.blended_xirr = xirr(pool);
    out.xirr_track_years = static_cast<double>((today - earliest).count()) / 365.0;
  }

  double numerator = 0.0;
  double denominator = 0.0;
  for (const auto& a : out.accounts) {
    if (!counts(a.current_value) || !a.market_rate) continue;
    numerator += *a.current_value * *a.market_rate;
    denominator += *a.current_value;
  }
  if (denominator != 0.0) out.blended_market_rate = detail::finite_or_null(numerator / denominator);

  if (out.blended_xirr && assets != 0.0) {
    out.xirr_coverage = detail::finite_or_null(flow_total / assets);
  }
  out.liquidity = liquidity_breakdown(out.accounts);
  return out;
}

Liquidity liquidity_breakdown(const std::vector<ComputedAccount>& accounts) {
  Liquidity out;
  for (const auto& a : accounts) {
    if (a.category == "debt" || !counts(a.current_value)) continue;
    const double value = *a.current_value;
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
  return j;
}

}  // namespace valuation
