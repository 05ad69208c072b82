// Valuation's numeric helpers beyond the interface of xirr.h, reachable by its tests. Not for
// other modules.
#pragma once

#include <optional>

namespace valuation::detail {

// value × (1 + rate)^years, or null when that is not finite. The rate is taken as given:
// -1 gives 0, below -1 the sign alternates with the horizon.
std::optional<double> _safe_compound(double value, double rate, int years);

}  // namespace valuation::detail
