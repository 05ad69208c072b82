// The cost of one xirr call over series of 10, 1,000 and 100,000 flows: deposits on random
// days over twenty years, ending with the value held today, as an account or the blended
// portfolio rate hands them over (unsorted).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "finance_lib/common/dates.h"
#include "finance_lib/valuation/xirr.h"

namespace {

std::vector<valuation::CashFlow> deposits_then_value(int count) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> day(0, 20 * 365 - 1);
  std::uniform_real_distribution<double> amount(10.0, 1000.0);
  const auto start = common::parse_date("2005-01-01");
  const auto today = start + std::chrono::days{20 * 365};
  std::vector<valuation::CashFlow> flows;
  double value_today = 0.0;
  for (int i = 0; i + 1 < count; ++i) {
    const auto date = start + std::chrono::days{day(rng)};
    const double paid = amount(rng);
    flows.push_back({date, -paid});
    // Grown at 7 % a year to today, so the series has a rate inside the bracket.
    value_today += paid * std::pow(1.07, static_cast<double>((today - date).count()) / 365.0);
  }
  flows.push_back({today, value_today});
  std::shuffle(flows.begin(), flows.end(), rng);
  return flows;
}

void BM_Xirr(benchmark::State& state) {
  const auto flows = deposits_then_value(static_cast<int>(state.range(0)));
  std::optional<double> rate;
  for (auto _ : state) {
    rate = valuation::xirr(flows);
    benchmark::DoNotOptimize(rate);
  }
  if (!rate) state.SkipWithError("no rate");
  state.counters["rate"] = rate.value_or(0.0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Xirr)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
