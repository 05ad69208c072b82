/*
 * Sorts failures into passing and final; without an answer, only `refused` is final.
 */
#include "finance_lib/market/http_fetch.h"

namespace market {

bool transient(const FetchResult& result) {
  if (!result.ok()) return result.failure != FetchFailure::refused;
  return result.status == 408 || result.status == 429 || result.status >= 500;
}

}  // namespace market
