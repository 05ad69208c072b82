// The CSV importer on a large broker ledger: 1,000,000 order rows over 10,000 tickers (about
// 50 MB), read and netted into positions, as one upload of a long account history would be.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "finance_lib/csv_import/csv_reader.h"
#include "finance_lib/csv_import/holdings_csv.h"

namespace {

constexpr int ROWS = 1'000'000;
constexpr int TICKERS = 10'000;

// A deterministic ledger in a broker's export layout: trades in no particular date order, a
// dividend row now and then, quoted names with commas, CR LF line ends.
const std::string& ledger() {
  static const std::string text = [] {
    std::mt19937 rng(20240305);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string out =
        "Date,Category,Buy/Sell,Ticker,Name,Quantity,Price per share in account currency,"
        "Dividend eligible quantity\r\n";
    out.reserve(static_cast<size_t>(ROWS) * 64);
    char line[256];
    for (int i = 0; i < ROWS; ++i) {
      int ticker = pick(TICKERS);
      int year = 2015 + pick(10);
      int month = 1 + pick(12);
      int day = 1 + pick(28);
      int kind = pick(100);
      int qty = 1 + pick(100);
      double price = (100 + pick(100000)) / 100.0;
      if (kind < 5) {
        std::snprintf(line, sizeof line,
                      "%04d-%02d-%02d,Dividend,,TK%05d,\"Company %d, plc\",,%.2f,%d\r\n", year,
                      month, day, ticker, ticker, price / 100, 50 + pick(500));
      } else {
        std::snprintf(line, sizeof line,
                      "%04d-%02d-%02d,Trade,%s,TK%05d,\"Company %d, plc\",%d,%.2f,\r\n", year,
                      month, day, kind < 75 ? "BUY" : "SELL", ticker, ticker, qty, price);
      }
      out += line;
    }
    return out;
  }();
  return text;
}

void BM_ReadCsv(benchmark::State& state) {
  const std::string& text = ledger();
  for (auto _ : state) {
    auto table = csv_import::read_csv(text);
    benchmark::DoNotOptimize(table.row_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = ROWS;
}

void BM_ImportLedger(benchmark::State& state) {
  const std::string& text = ledger();
  size_t holdings = 0, messages = 0;
  for (auto _ : state) {
    auto result = csv_import::parse_holdings_csv(text);
    holdings = result.holdings.size();
    messages = result.messages.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = ROWS;
  state.counters["holdings"] = static_cast<double>(holdings);
  state.counters["notes"] = static_cast<double>(messages);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportLedger)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
