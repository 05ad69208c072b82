// Seeded synthetic stores and an in-process market for the benchmarks: a store of accounts in
// every category (investment holdings with and without dates, years of cash flows, monthly
// valuations, pensions with benchmarks, houses and debts), and a fetch function that answers
// the chart and house-price requests those accounts make, optionally after a fixed delay.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "finance_lib/market/http_fetch.h"

namespace synthetic {

// The day the benchmarks value on; stores are dated relative to the `today` they are built for.
inline constexpr std::chrono::sys_days BENCH_TODAY{std::chrono::year{2025} / 1 / 31};

// The address the fake market's house-price listing points back to.
inline constexpr const char* HPI_BASE = "http://hpi.invalid";
inline constexpr const char* MARKET_BASE = "http://market.invalid";

// What a store holds. Holding symbols are TK000, TK001, ...; pension benchmarks BENCH0, ...
struct StoreShape {
  int accounts = 1'000;
  int holdings = 10'000;
  int cashflows = 100'000;
  int tickers = 500;   // distinct holding symbols, drawn at random per holding
  int benchmarks = 5;  // distinct benchmarks, every other pension account has one
  std::uint32_t seed = 20250131;
};

// Creates the schema at `db_path` and fills it in one transaction: 30 % investment accounts
// sharing the holdings (a tenth undated, a tenth with a hand-entered value, a third with a
// growth rate), the rest bank, other, pension, house and debt accounts sharing the cash flows
// (over ten years before `today`), each with twelve monthly valuations over the last year.
// The same shape and seed give the same rows.
void build_store(const std::filesystem::path& db_path, const StoreShape& shape,
                 std::chrono::sys_days today);

// Answers chart requests for any symbol (two closes two years apart, a last price fixed by the
// symbol's name, one row for a date range) and the house-price listing and months (an index
// rising 4 % a year), as the real services' wire formats; other addresses get 404. Each answer
// waits `latency` first. Safe to call from several threads at once.
market::FetchFn fake_market(std::chrono::sys_days today,
                            std::chrono::milliseconds latency = std::chrono::milliseconds{0});

}  // namespace synthetic
