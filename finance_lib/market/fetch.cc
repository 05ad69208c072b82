#include "finance_lib/market/fetch.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finance_lib/market/lookup_pool.h"
#include "finance_lib/market/market_data_internal.h"
#include "finance_lib/market/uk_hpi.h"

namespace market {

namespace {

using quotes::Quotes;

// One lookup of a load: its key on the pool (what `market_status` lists as pending) and what it
// writes into the figures.
struct Lookup {
  std::string key;
  std::function<void(Quotes&)> run;
};

// Where a lookup on the pool writes. The job may outlive the load that queued it, so it owns
// what it writes; `ran` tells this load's results from a job another load queued under the
// same key.
struct Slot {
  Quotes quotes;
  bool ran = false;
};

// Each lookup writes keys of its own, except a rate two listings share, whose values agree.
void merge(Quotes& into, Quotes&& from) {
  into.prices.merge(from.prices);
  into.returns.merge(from.returns);
  into.prices_on.merge(from.prices_on);
  into.rates.merge(from.rates);
  into.rates_on.merge(from.rates_on);
  into.hpi_months.merge(from.hpi_months);
  if (from.hpi_latest) into.hpi_latest = std::move(from.hpi_latest);
  if (from.hpi_cagr) into.hpi_cagr = from.hpi_cagr;
}

Lookup symbol_lookup(MarketData& md, const std::string& symbol, const quotes::SymbolNeeds& needs,
                     const std::optional<std::string>& convert_into) {
  auto run = [&md, symbol, needs, convert_into](Quotes& out) {
    const auto listed = get_listed_price(md, symbol);
    out.prices[symbol] = listed;
    const bool priced = listed && listed->value != 0.0;
    if (convert_into && priced && listed->currency) {
      out.rates[{*listed->currency, *convert_into}] =
          get_rate(md, *listed->currency, *convert_into);
    }
    if (needs.benchmark || priced) {
      out.returns[symbol] = get_historical_return(md, symbol, quotes::RETURN_YEARS);
    }
    for (auto day : needs.days) {
      out.prices_on[{symbol, day}] = get_price_on(md, symbol, std::chrono::year_month_day{day});
    }
  };
  return Lookup{symbol, std::move(run)};
}

// A currency pair's rate now and on each of `days`, under the pair's own symbol.
Lookup rate_lookup(MarketData& md, const std::string& from, const std::string& to,
                   const std::set<std::chrono::sys_days>& days) {
  auto run = [&md, from, to, days](Quotes& out) {
    out.rates[{from, to}] = get_rate(md, from, to);
    for (auto& [day, rate] : get_rates_on(md, from, to, days)) {
      out.rates_on[{from, to, day}] = rate;
    }
  };
  return Lookup{from + to + "=X", std::move(run)};
}

// The lookups `needs` makes, longest chains first: benchmarks, then the index, then the other
// symbols.
std::vector<Lookup> plan(MarketData& md, const quotes::Needs& needs) {
  std::vector<Lookup> out;
  for (const auto& [symbol, wants] : needs.symbols) {
    if (wants.benchmark) out.push_back(symbol_lookup(md, symbol, wants, needs.convert_into));
  }
  if (needs.house_index) {
    out.push_back({"UK HPI", [&md](Quotes& q) {
                     q.hpi_latest = get_uk_hpi_latest(md);
                     q.hpi_cagr = get_uk_hpi_cagr(md, quotes::HPI_CAGR_YEARS);
                   }});
  }
  for (const std::string& month : needs.hpi_months) {
    out.push_back({"UK HPI " + month,
                   [&md, month](Quotes& q) { q.hpi_months[month] = get_uk_hpi_at(md, month); }});
  }
  for (const auto& [symbol, wants] : needs.symbols) {
    if (!wants.benchmark) out.push_back(symbol_lookup(md, symbol, wants, needs.convert_into));
  }
  for (const auto& [pair, days] : needs.rates) {
    out.push_back(rate_lookup(md, pair.first, pair.second, days));
  }
  return out;
}

}  // namespace

quotes::Quotes fetch(MarketData& md, const quotes::Needs& needs, bool look_ahead) {
  Quotes out;
  const std::vector<Lookup> lookups = plan(md, needs);
  if (!look_ahead) {
    for (const Lookup& l : lookups) l.run(out);
    return out;
  }

  // A lookup answered wholly from the caches is done here; only the others go to the pool, so
  // a warm dashboard hands nothing to another thread.
  const auto deadline = std::chrono::steady_clock::now() + detail::MarketDataAccess::load_budget(md);
  struct Queued {
    const Lookup* lookup;
    std::shared_ptr<LookupJob> job;
    std::shared_ptr<Slot> slot;
  };
  std::vector<Queued> queued;
  for (const Lookup& l : lookups) {
    Quotes probed;
    {
      detail::CacheOnlyScope probe;
      l.run(probed);
      if (probe.asked() == 0) {
        merge(out, std::move(probed));
        continue;
      }
    }
    auto slot = std::make_shared<Slot>();
    auto task = [run = l.run, slot] {
      run(slot->quotes);
      slot->ran = true;
    };
    queued.push_back({&l, detail::MarketDataAccess::pool(md).submit(l.key, std::move(task)), slot});
  }

  bool all_done = true;
  std::vector<const Lookup*> again;
  for (Queued& q : queued) {
    if (!q.job->wait_until(deadline)) {
      all_done = false;
      again.push_back(q.lookup);
    } else if (q.slot->ran) {
      merge(out, std::move(q.slot->quotes));
    } else {
      // A job another load queued under the same key: its answers are in the caches, bar the
      // closes near a day, which are never kept.
      again.push_back(q.lookup);
    }
  }
  // Past the budget nothing more is asked: what is still being looked up reads as a failed
  // lookup now, and lands in the caches for the next load.
  std::optional<detail::CacheOnlyScope> cache_only;
  if (!all_done) cache_only.emplace();
  for (const Lookup* l : again) l->run(out);
  return out;
}

}  // namespace market
