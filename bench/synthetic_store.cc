/*
 * Makes both sides of a benchmark's input: a database of seeded random rows, and a fetch function
 * that answers market requests by arithmetic alone. The two share no table: the fake market takes
 * the symbol from the request URL and hashes its price from that name. build_store writes accounts
 * first, because holdings, cash flows and valuations need the ids those inserts return. Its random
 * draws come from one generator in a fixed order, so an added, removed or moved draw changes the
 * rows after it.
 */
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
#include "finance_lib/store/accounts.h"
#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/valuations.h"

namespace synthetic {

namespace {

using namespace std::chrono;

std::int64_t unix_seconds(sys_days d) { return sys_seconds(d).time_since_epoch().count(); }

// A price of 1 to 100 per symbol, fixed by its name.
double price_of(const std::string& symbol) {
  return 1.0 + static_cast<double>(std::hash<std::string>{}(symbol) % 9900) / 100.0;
}

// Gives the text between the first `name=` and the next `&`, or the end of the URL, since substr
// clamps the oversized length that npos leaves. An absent name gives an empty string, which answer
// takes to mean no date range.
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
      // The older close is price / 1.2, so a symbol grows 20 % over the 727 days between the two,
      // about 9.6 % a year; the newer one equals the quoted regularMarketPrice.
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
    // Only the year and month are used, so a day the month lacks does not matter: 2025-01-31 less
    // two months is 2024-11-31, printed as 2024-11.
    const year_month_day ymd = year_month_day{today} - months{2};
    char latest[128];
    std::snprintf(latest, sizeof latest, "%s/data/ukhpi/region/united-kingdom/month/%04d-%02u",
                  HPI_BASE, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
    body = {{"result", {{"items", {latest}}}}};
  } else if (auto month_at = url.find("/month/"); month_at != std::string::npos) {
    std::string month = url.substr(month_at + 7, 7);
    int year = std::stoi(month.substr(0, 4));
    // The index moves by whole years, not months: 100 in 2015 and about 142.3 throughout 2024, for
    // an average price near 355,800.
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
  store::Db db = store::get_db(db_path);
  store::init_db(db);
  db.begin();
  std::mt19937 rng(shape.seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto day_text = [](sys_days d) { return common::format_date(d); };

  std::vector<std::int64_t> investment, others;
  // Indexed by i % 7 for accounts outside the first three of each ten. Seventy accounts in a row
  // give 21 investment, 14 bank, 14 other and 7 each of pension, house and debt.
  const char* const categories[] = {"bank", "bank", "other", "pension", "house", "debt", "other"};
  int pensions = 0;
  for (int i = 0; i < shape.accounts; ++i) {
    const bool is_investment = i % 10 < 3;
    records::Account account;
    account.name = "Account " + std::to_string(i);
    account.category = is_investment ? "investment" : categories[i % 7];
    // The first pension gets BENCH0, the third BENCH1, the fifth BENCH2, wrapping at
    // shape.benchmarks. Testing benchmarks > 0 first keeps the modulo from dividing by zero.
    if (account.category == "pension" && shape.benchmarks > 0 && pensions++ % 2 == 0) {
      account.benchmark_ticker = "BENCH" + std::to_string((pensions / 2) % shape.benchmarks);
    }
    if (account.category == "debt") {
      account.interest_rate = 0.05 + pick(20) / 100.0;
      account.monthly_payment = 100.0 + pick(900);
    }
    account.liquid = pick(4) != 0 ? 1.0 : 0.0;
    (is_investment ? investment : others).push_back(store::insert_account(db, account));
  }

  for (int i = 0; i < shape.holdings && !investment.empty() && shape.tickers > 0; ++i) {
    char symbol[16];
    // The first holdings take every symbol once, so a store holds all `tickers` of them.
    std::snprintf(symbol, sizeof symbol, "TK%03d", i < shape.tickers ? i : pick(shape.tickers));
    const std::int64_t account_id =
        investment[static_cast<std::size_t>(pick(static_cast<int>(investment.size())))];
    records::Holding h;
    h.symbol = symbol;
    h.name = std::string("Holding ") + symbol;
    h.avg_price = 1.0 + pick(10000) / 100.0;
    h.units = 1.0 + pick(500);
    if (pick(10) != 0) h.buy_date = day_text(today - days{1 + pick(3650)});
    if (pick(3) == 0) h.manual_growth_rate = 0.05;
    if (pick(10) == 0) h.current_value = 1000.0 + pick(10000);
    store::insert_holding(db, account_id, h);
  }

  // With one to three accounts all are investments, so `others` is empty and neither cash flows
  // nor valuations are written.
  for (int i = 0; i < shape.cashflows && !others.empty(); ++i) {
    const std::int64_t account_id =
        others[static_cast<std::size_t>(pick(static_cast<int>(others.size())))];
    records::Cashflow flow;
    flow.date = day_text(today - days{1 + pick(3650)});
    flow.amount = pick(5) == 0 ? 50.0 + pick(500) : -(100.0 + pick(2000));
    store::insert_cashflow(db, account_id, flow);
  }

  for (std::int64_t id : others) {
    double value = 10000.0 + pick(200000);
    // Oldest first, from 360 to 30 days before today, as each month's value is the one before it
    // changed by at most 2 % either way.
    for (int m = 12; m >= 1; --m) {
      store::insert_valuation(db, id, {.date = day_text(today - days{30 * m}), .value = value});
      value *= 1.0 + (pick(41) - 20) / 1000.0;
    }
  }
  db.commit();
}

}  // namespace synthetic
