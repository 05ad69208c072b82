// The dashboard's portfolio summary over a large store: 1,000 accounts in every category with
// 10,000 holdings and 100,000 cash flows, valued with warm market-data and house-price caches
// (one summary runs before timing), beside a plain read of the same rows with the same
// queries, which is the floor the summary is measured against. Market data comes from the
// in-process fake of bench/synthetic_store.h.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/synthetic_store.h"
#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/store/db.h"
#include "finance_lib/valuation/summary.h"

namespace {

namespace fs = std::filesystem;
using synthetic::BENCH_TODAY;

const synthetic::StoreShape SHAPE{};

struct Fixture {
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    synthetic::build_store(db_path(), SHAPE, BENCH_TODAY);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path db_path() const { return dir / "finance.db"; }
  fs::path dir;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Warms the caches and checks the fake was understood: live prices, a benchmark roll-forward
// and an index comparison must all have happened, or the timing would be of fallbacks.
bool warm_up(const fs::path& db_path, market::MarketData& md) {
  valuation::Summary s = portfolio::value_portfolio(db_path, md, BENCH_TODAY);
  bool live = false, rolled = false, indexed = false;
  for (const auto& a : s.accounts) {
    rolled = rolled || a.value_method == "benchmark_interpolated";
    indexed = indexed || (a.hpi && a.hpi->implied_value_if_tracking_index && a.market_rate);
    if (!a.holdings) continue;
    for (const auto& h : *a.holdings)
      live = live || (h.value_source == "live_price" && h.market_rate_years);
  }
  return live && rolled && indexed && s.blended_xirr;
}

// Every row the summary reads, by the same queries, each column read as the summary reads it.
void BM_SelectRows(benchmark::State& state) {
  const fs::path db_path = fixture().db_path();
  std::size_t rows = 0;
  for (auto _ : state) {
    store::Db conn = store::get_db(db_path);
    rows = 0;
    double sum = 0.0;
    std::size_t text = 0;
    {
      store::Stmt stmt(conn,
                       "SELECT id, name, category, benchmark_ticker, interest_rate, "
                       "monthly_payment, liquid FROM accounts ORDER BY category, name, id");
      while (stmt.step()) {
        ++rows;
        text += stmt.column_text(1).size() + stmt.column_text(2).size();
        text += stmt.column_optional_text(3).value_or("").size();
        sum +=
            static_cast<double>(stmt.column_int(0)) + stmt.column_optional_double(4).value_or(0) +
            stmt.column_optional_double(5).value_or(0) + stmt.column_optional_double(6).value_or(0);
      }
    }
    {
      store::Stmt stmt(conn,
                       "SELECT account_id, id, symbol, name, avg_price, units, buy_date, "
                       "manual_growth_rate, current_value FROM holdings "
                       "ORDER BY account_id, symbol, id");
      while (stmt.step()) {
        ++rows;
        text += stmt.column_optional_text(2).value_or("").size() +
                stmt.column_optional_text(3).value_or("").size() +
                stmt.column_optional_text(6).value_or("").size();
        sum += static_cast<double>(stmt.column_int(0) + stmt.column_int(1)) +
               stmt.column_double(4) + stmt.column_double(5) +
               stmt.column_optional_double(7).value_or(0) +
               stmt.column_optional_double(8).value_or(0);
      }
    }
    for (const char* sql : {"SELECT account_id, date, amount FROM cashflows "
                            "ORDER BY account_id, date, id",
                            "SELECT account_id, date, value FROM valuations "
                            "ORDER BY account_id, date, id"}) {
      store::Stmt stmt(conn, sql);
      while (stmt.step()) {
        ++rows;
        text += stmt.column_text(1).size();
        sum += static_cast<double>(stmt.column_int(0)) + stmt.column_double(2);
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(text);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Summary(benchmark::State& state) {
  const fs::path db_path = fixture().db_path();
  market::MarketData md{synthetic::MARKET_BASE, synthetic::HPI_BASE,
                        synthetic::fake_market(BENCH_TODAY)};
  if (!warm_up(db_path, md)) {
    state.SkipWithError("the fake market data was not understood");
    return;
  }
  const bool look_ahead = state.range(0) != 0;
  std::size_t accounts = 0;
  for (auto _ : state) {
    valuation::Summary s = portfolio::value_portfolio(db_path, md, BENCH_TODAY, look_ahead);
    accounts = s.accounts.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["accounts"] = static_cast<double>(accounts);
  state.counters["holdings"] = SHAPE.holdings;
  state.counters["cashflows"] = SHAPE.cashflows;
}

// The same with the response body built and written, as the dashboard request does.
void BM_SummaryJson(benchmark::State& state) {
  const fs::path db_path = fixture().db_path();
  market::MarketData md{synthetic::MARKET_BASE, synthetic::HPI_BASE,
                        synthetic::fake_market(BENCH_TODAY)};
  if (!warm_up(db_path, md)) {
    state.SkipWithError("the fake market data was not understood");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body =
        valuation::to_json(portfolio::value_portfolio(db_path, md, BENCH_TODAY)).dump();
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

// CPU time of the whole process (lookups made ahead run on other threads); on a shared machine
// it is steadier than wall time.
BENCHMARK(BM_SelectRows)->Unit(benchmark::kMillisecond)->MinTime(0.5)->MeasureProcessCPUTime();
// As the dashboard calls it, and with no lookups made ahead (every one a cache hit but a
// benchmark's price on a day).
BENCHMARK(BM_Summary)
    ->Arg(market::LOOKUP_THREADS)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_SummaryJson)->Unit(benchmark::kMillisecond)->MinTime(0.5)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
