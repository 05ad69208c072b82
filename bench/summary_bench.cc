// The dashboard's portfolio summary over a large store: 1,000 accounts in every category with
// 10,000 holdings and 100,000 cash flows, valued with warm market-data and house-price caches
// (one summary runs before timing). Market data comes from an in-process fake speaking the
// chart and index wire formats; only a pension benchmark's price on a date, which is never
// cached, still reaches it during the timed runs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/market_data.h"
#include "finance_lib/store/db.h"
#include "finance_lib/valuation/dates.h"
#include "finance_lib/valuation/summary.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr int ACCOUNTS = 1'000;
constexpr int HOLDINGS = 10'000;
constexpr int CASHFLOWS = 100'000;
constexpr int TICKERS = 500;
constexpr sys_days TODAY{2025y / January / 31d};

const char* const HPI_BASE = "http://hpi.invalid";

std::int64_t unix_seconds(sys_days d) { return sys_seconds(d).time_since_epoch().count(); }

// A price of 1 to 100 per ticker, fixed by its name.
double price_of(const std::string& symbol) {
  return 1.0 + static_cast<double>(std::hash<std::string>{}(symbol) % 9900) / 100.0;
}

std::string query_value(const std::string& url, const std::string& name) {
  auto at = url.find(name + "=");
  if (at == std::string::npos) return {};
  auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// Answers chart requests for any symbol with two rows two years apart (or one row at the start
// of a date range) and a last price, and the house-price listing and months with an index
// rising 4 % a year.
market::FetchResult fake_fetch(const market::FetchRequest& req) {
  const std::string& url = req.url;
  nlohmann::json body;
  if (auto at = url.find("/v8/finance/chart/"); at != std::string::npos) {
    auto start = at + 18;
    std::string symbol = url.substr(start, url.find('?') - start);
    double price = price_of(symbol);
    nlohmann::json ts, close;
    if (std::string p1 = query_value(url, "period1"); !p1.empty()) {
      ts = {std::stoll(p1) + 12 * 3600};
      close = {price / 1.1};
    } else {
      ts = {unix_seconds(TODAY - days{730}), unix_seconds(TODAY - days{3})};
      close = {price / 1.2, price};
    }
    body = {{"chart",
             {{"result",
               {{{"meta", {{"currency", "USD"}, {"regularMarketPrice", price}, {"gmtoffset", 0}}},
                 {"timestamp", ts},
                 {"indicators", {{"quote", {{{"close", close}}}}}}}}},
              {"error", nullptr}}}};
  } else if (url.find("/united-kingdom.json") != std::string::npos) {
    body = {
        {"result",
         {{"items", {std::string(HPI_BASE) + "/data/ukhpi/region/united-kingdom/month/2024-11"}}}}};
  } else if (auto month_at = url.find("/month/"); month_at != std::string::npos) {
    std::string month = url.substr(month_at + 7, 7);
    int year = std::stoi(month.substr(0, 4));
    double index = 100.0 * std::pow(1.04, year - 2015);
    body = {{"result",
             {{"primaryTopic",
               {{"refMonth", month},
                {"averagePrice", 2500.0 * index},
                {"housePriceIndex", index},
                {"percentageAnnualChange", 4.0}}}}}};
  } else {
    return {"", 404, "Not Found"};
  }
  return {"", 200, body.dump()};
}

std::string day_text(sys_days d) { return valuation::format_date(d); }

// A store of ACCOUNTS accounts: 30 % investment sharing HOLDINGS holdings over TICKERS tickers
// (a tenth undated, a tenth with a hand-entered value), and bank, other, pension (half with a
// benchmark), house and debt accounts sharing CASHFLOWS cash flows, each with monthly
// valuations over the last year. Seeded, so every run builds the same store.
void build_store(const fs::path& db_path) {
  store::init_db(db_path);
  store::Db db = store::get_db(db_path);
  db.begin();
  std::mt19937 rng(20250131);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  std::vector<std::int64_t> investment, others;
  const char* const categories[] = {"bank", "bank", "other", "pension", "house", "debt", "other"};
  store::Stmt add_account(db,
                          "INSERT INTO accounts (name, category, benchmark_ticker, interest_rate, "
                          "monthly_payment, liquid) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (int i = 0; i < ACCOUNTS; ++i) {
    const bool is_investment = i % 10 < 3;
    const std::string category = is_investment ? "investment" : categories[i % 7];
    add_account.reset();
    add_account.bind(1, "Account " + std::to_string(i)).bind(2, category);
    if (category == "pension" && i % 2 == 0) {
      add_account.bind(3, "BENCH" + std::to_string(i % 5));
    } else {
      add_account.bind(3, nullptr);
    }
    if (category == "debt") {
      add_account.bind(4, 0.05 + pick(20) / 100.0).bind(5, 100.0 + pick(900));
    } else {
      add_account.bind(4, nullptr).bind(5, nullptr);
    }
    add_account.bind(6, pick(4) == 0 ? 0 : 1);
    add_account.run();
    (is_investment ? investment : others).push_back(db.last_insert_rowid());
  }

  store::Stmt add_holding(db,
                          "INSERT INTO holdings (account_id, symbol, name, avg_price, units, "
                          "buy_date, manual_growth_rate, current_value) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (int i = 0; i < HOLDINGS; ++i) {
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "TK%03d", pick(TICKERS));
    add_holding.reset();
    add_holding
        .bind(1, investment[static_cast<std::size_t>(pick(static_cast<int>(investment.size())))])
        .bind(2, symbol)
        .bind(3, std::string("Holding ") + symbol)
        .bind(4, 1.0 + pick(10000) / 100.0)
        .bind(5, 1.0 + pick(500));
    if (pick(10) == 0) {
      add_holding.bind(6, nullptr);
    } else {
      add_holding.bind(6, day_text(TODAY - days{1 + pick(3650)}));
    }
    add_holding.bind(7, pick(3) == 0 ? std::optional<double>(0.05) : std::nullopt);
    add_holding.bind(8, pick(10) == 0 ? std::optional<double>(1000.0 + pick(10000)) : std::nullopt);
    add_holding.run();
  }

  store::Stmt add_flow(db, "INSERT INTO cashflows (account_id, date, amount) VALUES (?1, ?2, ?3)");
  for (int i = 0; i < CASHFLOWS; ++i) {
    add_flow.reset();
    add_flow.bind(1, others[static_cast<std::size_t>(pick(static_cast<int>(others.size())))])
        .bind(2, day_text(TODAY - days{1 + pick(3650)}))
        .bind(3, pick(5) == 0 ? 50.0 + pick(500) : -(100.0 + pick(2000)));
    add_flow.run();
  }

  store::Stmt add_valuation(db,
                            "INSERT INTO valuations (account_id, date, value) VALUES (?1, ?2, ?3)");
  for (std::int64_t id : others) {
    double value = 10000.0 + pick(200000);
    for (int m = 12; m >= 1; --m) {
      add_valuation.reset();
      add_valuation.bind(1, id).bind(2, day_text(TODAY - days{30 * m})).bind(3, value);
      add_valuation.run();
      value *= 1.0 + (pick(41) - 20) / 1000.0;
    }
  }
  db.commit();
}

struct Fixture {
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    build_store(dir / "finance.db");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Warms the caches and checks the fake was understood: live prices, a benchmark roll-forward
// and an index comparison must all have happened, or the timing would be of fallbacks.
bool warm_up(const fs::path& db_path, market::MarketData& md) {
  valuation::Summary s = valuation::summary(db_path, md, TODAY);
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

void BM_Summary(benchmark::State& state) {
  const fs::path db_path = fixture().dir / "finance.db";
  market::MarketData md{"http://market.invalid", HPI_BASE, fake_fetch};
  if (!warm_up(db_path, md)) {
    state.SkipWithError("the fake market data was not understood");
    return;
  }
  std::size_t accounts = 0;
  for (auto _ : state) {
    valuation::Summary s = valuation::summary(db_path, md, TODAY);
    accounts = s.accounts.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["accounts"] = static_cast<double>(accounts);
  state.counters["holdings"] = HOLDINGS;
  state.counters["cashflows"] = CASHFLOWS;
}

// The same with the response body built and written, as the dashboard request does.
void BM_SummaryJson(benchmark::State& state) {
  const fs::path db_path = fixture().dir / "finance.db";
  market::MarketData md{"http://market.invalid", HPI_BASE, fake_fetch};
  if (!warm_up(db_path, md)) {
    state.SkipWithError("the fake market data was not understood");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body = valuation::to_json(valuation::summary(db_path, md, TODAY)).dump();
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SummaryJson)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
