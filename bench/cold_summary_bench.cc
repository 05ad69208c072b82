// The first dashboard summary of a run, on empty caches, with a market-data and house-price
// service that answers every request after 100 ms: a store with 50 holding symbols, two
// pension benchmarks and houses, valued with its lookups made ahead 8 and 32 at a time and
// with every lookup made in turn when first needed; beside it the same for a store whose only
// account is a pension with a benchmark, the longest chain of requests one symbol makes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/synthetic_store.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/valuation/summary.h"

namespace {

namespace fs = std::filesystem;
using synthetic::BENCH_TODAY;

constexpr std::chrono::milliseconds LATENCY{100};

struct Store {
  explicit Store(const synthetic::StoreShape& shape) {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    synthetic::build_store(db_path(), shape, BENCH_TODAY);
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path db_path() const { return dir / "finance.db"; }
  fs::path dir;
};

// 60 accounts: 18 investment accounts with 300 holdings over 50 symbols, 6 pensions (three
// with one of two benchmarks), 6 houses, debts and the rest, with 3,000 cash flows.
const Store& fifty_symbols() {
  static Store s(synthetic::StoreShape{60, 300, 3'000, 50, 2});
  return s;
}

// One pension account with a benchmark, and no holdings.
const Store& one_chain() {
  static Store s(synthetic::StoreShape{4, 0, 10, 0, 1});
  return s;
}

void cold(benchmark::State& state, const Store& store) {
  const auto width = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    market::MarketOptions options;
    options.lookup_threads = width;
    options.load_budget = std::chrono::minutes(5);  // the whole cold load is what is measured
    market::MarketData md{synthetic::MARKET_BASE, synthetic::HPI_BASE,
                          synthetic::fake_market(BENCH_TODAY, LATENCY),
                          market::system_lookup_clock(), options};
    valuation::Summary s = portfolio::value_portfolio(store.db_path(), md, BENCH_TODAY, width > 0);
    benchmark::DoNotOptimize(s);
  }
}

void BM_ColdSummary50(benchmark::State& state) { cold(state, fifty_symbols()); }
void BM_ColdOneChain(benchmark::State& state) { cold(state, one_chain()); }

BENCHMARK(BM_ColdOneChain)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdSummary50)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Every lookup in turn takes about fifteen seconds: measured once.
BENCHMARK(BM_ColdSummary50)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
