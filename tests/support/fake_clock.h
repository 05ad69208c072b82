// A lookup clock for market-data tests: time moves only when the test says so, and a sleep
// (a Retry-After waited out) moves it at once instead of waiting, and is noted.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "finance_lib/market/market_data.h"

namespace test_support {

class FakeLookupClock {
 public:
  FakeLookupClock() = default;
  FakeLookupClock(const FakeLookupClock&) = delete;
  FakeLookupClock& operator=(const FakeLookupClock&) = delete;

  // The clock to give `MarketData`; it refers to this object, which must outlive it.
  market::LookupClock clock() {
    return market::LookupClock{[this] { return now(); },
                               [this](std::chrono::milliseconds d) {
                                 std::lock_guard lock(mu_);
                                 sleeps_.push_back(d);
                                 now_ += d;
                               }};
  }
  std::chrono::steady_clock::time_point now() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  // Every sleep asked for, in order.
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace test_support
