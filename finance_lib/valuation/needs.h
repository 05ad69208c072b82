// What valuing a set of rows will read from the market, planned from the rows alone: each
// holding's and benchmark's price, the benchmarks' closes on their last valuation days, the
// house-price index and the months the houses started in, and whether rates into the display
// currency are wanted. The market layer looks these up (`market::fetch`); valuation then reads
// the answers and nothing else.
#pragma once

#include <vector>

#include "finance_lib/quotes/quotes.h"
#include "finance_lib/valuation/account.h"

namespace valuation {

// The figures `summary` (and `compute_account`) will read for `accounts` valued from
// `records` with `conversion`. A date the rules need that does not read is left out: valuing
// fails on it anyway. Pure.
quotes::Needs needs_of(const std::vector<records::Account>& accounts, const RecordsById& records,
                       const Conversion& conversion = {});

}  // namespace valuation
