// How many entries each of a `MarketData`'s caches holds: what a lookup kept.
#pragma once

#include <cstddef>

#include "finance_lib/market/market_data_internal.h"

namespace market_test {

struct CacheSizes {
  std::size_t resolve = 0;
  std::size_t price = 0;
  std::size_t returns = 0;
  std::size_t hpi = 0;
};

inline CacheSizes cache_sizes(market::MarketData& md) {
  using market::detail::MarketDataAccess;
  return CacheSizes{
      MarketDataAccess::resolve_cache(md).size(), MarketDataAccess::price_cache(md).size(),
      MarketDataAccess::return_cache(md).size(), MarketDataAccess::hpi_cache(md).size()};
}

}  // namespace market_test
