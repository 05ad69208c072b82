// One dashboard load's market figures: what a set of rows needs (`quotes::Needs`), looked up
// within the load's budget and handed back as a plain value (`quotes::Quotes`), so valuation
// computes from rows and that value alone.
#pragma once

#include "finance_lib/market/market_data.h"
#include "finance_lib/quotes/quotes.h"

namespace market {

// Looks up what `needs` lists: each symbol's listed price; the rate from its listing's
// currency into `convert_into` when that is set and the price is neither null nor 0; its
// RETURN_YEARS trailing return when it is a benchmark or that price is neither null nor 0; its
// closes near its days; and the index's latest month, its growth and its months.
//
// With `look_ahead`, the lookups the caches cannot answer run on the market's pool (longest
// chains first: benchmarks, the index, then the other symbols) and are waited for up to the
// market's load budget; a warm load hands nothing to another thread. Those still running then
// are left to finish into the caches for a later load (`market_status` lists them as
// pending), and every figure of this load is then answered from what is kept only: what they
// would have given reads as a failed lookup. Without `look_ahead` each lookup is made in turn
// on this thread. The figures are the same either way, as long as the lookups end within the
// budget.
quotes::Quotes fetch(MarketData& md, const quotes::Needs& needs, bool look_ahead = true);

}  // namespace market
