#include "bench/synthetic_store.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/store/db.h"

namespace synthetic {

namespace {

using namespace std::chrono;

std::int64_t unix_seconds(sys_days d) { return sys_seconds(d).time_since_epoch().count(); }

// A price of 1 to 100 per symbol, fixed by its name.
double price_of(const std::string& symbol) {
  return 1.0 + static_cast<double>(std::hash<std::string>{}(symbol) % 9900) / 100.0;
}

std::string query_value(const std::string& url, const std::string& name) {
  auto at = url.find(name + "=");
  if (at == std::string::npos) return {};
  auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

market::FetchResult answer(const std::string& url, sys_days today) {
  nlohmann::json body;
  if (auto at = url.find("/v8/finance/chart/"); at != std::string::npos) {
    auto start = at + 18;
    std::string symbol = url.substr(start, url.find('?') - start);
    double price = price_of(symbol);
    nlohmann::json ts, close;
    if (std::string p1 = query_value(url, "period1"); !p1.empty()) {
      // One close at noon on the middle day of the range: the day a price is asked near.
      ts = {(std::stoll(p1) + std::stoll(query_value(url, "period2"))) / 2 + 12 * 3600};
      close = {price / 1.1};
    } else {
      ts = {unix_seconds(today - days{730}), unix_seconds(today - days{3})};
      close = {price / 1.2, price};
    }
    body = {{"chart",
             {{"result",
               {{{"meta", {{"currency", "USD"}, {"regularMarketPrice", price}, {"gmtoffset", 0}}},
                 {"timestamp", ts},
                 {"indicators", {{"quote", {{{"close", close}}}}}}}}},
              {"error", nullptr}}}};
  } else if (url.find("/united-kingdom.json") != std::string::npos) {
    const year_month_day ymd = year_month_day{today} - months{2};
    char latest[128];
    std::snprintf(latest, sizeof latest, "%s/data/ukhpi/region/united-kingdom/month/%04d-%02u",
                  HPI_BASE, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
    body = {{"result", {{"items", {latest}}}}};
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

}  // namespace

market::FetchFn fake_market(sys_days today, milliseconds latency) {
  return [today, latency](const market::FetchRequest& req) {
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    return answer(req.url, today);
  };
}

void build_store(const std::filesystem::path& db_path, const StoreShape& shape, sys_days today) {
  store::init_db(db_path);
  store::Db db = store::get_db(db_path);
  db.begin();
  std::mt19937 rng(shape.seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto day_text = [](sys_days d) { return common::format_date(d); };

  std::vector<std::int64_t> investment, others;
  const char* const categories[] = {"bank", "bank", "other", "pension", "house", "debt", "other"};
  store::Stmt add_account(db,
                          "INSERT INTO accounts (name, category, benchmark_ticker, interest_rate, "
                          "monthly_payment, liquid) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  int pensions = 0;
  for (int i = 0; i < shape.accounts; ++i) {
    const bool is_investment = i % 10 < 3;
    const std::string category = is_investment ? "investment" : categories[i % 7];
    add_account.reset();
    add_account.bind(1, "Account " + std::to_string(i)).bind(2, category);
    if (category == "pension" && shape.benchmarks > 0 && pensions++ % 2 == 0) {
      add_account.bind(3, "BENCH" + std::to_string((pensions / 2) % shape.benchmarks));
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
  for (int i = 0; i < shape.holdings && !investment.empty() && shape.tickers > 0; ++i) {
    char symbol[16];
    // The first holdings take every symbol once, so a store holds all `tickers` of them.
    std::snprintf(symbol, sizeof symbol, "TK%03d", i < shape.tickers ? i : pick(shape.tickers));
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
      add_holding.bind(6, day_text(today - days{1 + pick(3650)}));
    }
    add_holding.bind(7, pick(3) == 0 ? std::optional<double>(0.05) : std::nullopt);
    add_holding.bind(8, pick(10) == 0 ? std::optional<double>(1000.0 + pick(10000)) : std::nullopt);
    add_holding.run();
  }

  store::Stmt add_flow(db, "INSERT INTO cashflows (account_id, date, amount) VALUES (?1, ?2, ?3)");
  for (int i = 0; i < shape.cashflows && !others.empty(); ++i) {
    add_flow.reset();
    add_flow.bind(1, others[static_cast<std::size_t>(pick(static_cast<int>(others.size())))])
        .bind(2, day_text(today - days{1 + pick(3650)}))
        .bind(3, pick(5) == 0 ? 50.0 + pick(500) : -(100.0 + pick(2000)));
    add_flow.run();
  }

  store::Stmt add_valuation(db,
                            "INSERT INTO valuations (account_id, date, value) VALUES (?1, ?2, ?3)");
  for (std::int64_t id : others) {
    double value = 10000.0 + pick(200000);
    for (int m = 12; m >= 1; --m) {
      add_valuation.reset();
      add_valuation.bind(1, id).bind(2, day_text(today - days{30 * m})).bind(3, value);
      add_valuation.run();
      value *= 1.0 + (pick(41) - 20) / 1000.0;
    }
  }
  db.commit();
}

}  // namespace synthetic
