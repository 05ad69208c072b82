/*
 * Keeps two first-run markers as small JSON files and fills a database with a linked set of demo
 * rows. A marker's presence alone is the state: the date inside is written but not read back here.
 * Seeding opens its own connection, inserts accounts first because holdings and valuations need
 * their ids, and commits everything as one transaction. The ids of the new accounts, score and
 * contribution go back to the caller with the oldest demo date. The tables must already exist,
 * since opening a connection does not create them.
 */
#include "finance_lib/store/onboarding.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/rounding.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"

namespace store {

namespace {

namespace fs = std::filesystem;

// A file system error counts as "not there" instead of throwing, because the error code is taken
// and ignored.
bool marker_exists(const fs::path& data_dir, const char* file) {
  std::error_code ec;
  return fs::exists(data_dir / file, ec);
}

// One line, one space after the colon, no line break at the end.
void write_marker(const fs::path& data_dir, const char* file, const char* member,
                  std::chrono::sys_days today) {
  fs::path path = data_dir / file;
  std::string text = "{\"" + std::string(member) + "\": \"" + common::format_date(today) + "\"}";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Empty optionals are stored as NULL, except liquid, which is left out of the insert altogether.
struct DemoAccount {
  const char* name;
  const char* category;
  std::optional<const char*> benchmark_ticker;
  std::optional<double> interest_rate;
  std::optional<double> monthly_payment;
  std::optional<std::int64_t> liquid;  // nothing: the column's default
};

const DemoAccount DEMO_ACCOUNTS[] = {
    {"Demo Stocks ISA", "investment", std::nullopt, std::nullopt, std::nullopt, 1},
    {"Demo Workplace Pension", "pension", "^GSPC", std::nullopt, std::nullopt, std::nullopt},
    {"Demo Home", "house", std::nullopt, std::nullopt, std::nullopt, 0},
    {"Demo Everyday Account", "bank", std::nullopt, std::nullopt, std::nullopt, 1},
    {"Demo Credit Card", "debt", std::nullopt, 0.219, 120.0, std::nullopt},
};
// Positions in DEMO_ACCOUNTS, and so in the ids array: reorder both together, or holdings and
// valuations attach to the wrong accounts.
enum DemoIndex { STOCKS, PENSION, HOME, BANK, CARD };

constexpr std::int64_t HOUSE_VALUE = 350000;

std::int64_t insert_account(Db& db, const DemoAccount& a) {
  // Binding NULL to liquid would override the column's default, so an account without a value uses
  // a statement that omits the column. The demo pension gets 1 this way, while the home stores its
  // explicit 0.
  const char* sql = a.liquid
                        ? "INSERT INTO accounts (name, category, benchmark_ticker, interest_rate, "
                          "monthly_payment, liquid) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                        : "INSERT INTO accounts (name, category, benchmark_ticker, interest_rate, "
                          "monthly_payment) VALUES (?1, ?2, ?3, ?4, ?5)";
  Stmt stmt(db, sql);
  stmt.bind(1, a.name).bind(2, a.category).bind(3, a.benchmark_ticker);
  stmt.bind(4, a.interest_rate).bind(5, a.monthly_payment);
  if (a.liquid) stmt.bind(6, *a.liquid);
  stmt.run();
  return db.last_insert_rowid();
}

void insert_valuation(Db& db, std::int64_t account_id, const std::string& date, double value) {
  Stmt(db, "INSERT INTO valuations (account_id, date, value) VALUES (?1, ?2, ?3)")
      .bind(1, account_id)
      .bind(2, date)
      .bind(3, value)
      .run();
}

std::int64_t rounded(double value) {
  return static_cast<std::int64_t>(common::round_half_even(value, 0));
}

// Must run inside the caller's transaction; it neither begins nor commits one.
SampleIds insert_demo_rows(Db& db, std::chrono::sys_days today) {
  auto months_ago = [&](int n) { return detail::months_ago(today, n); };

  std::int64_t ids[std::size(DEMO_ACCOUNTS)];
  for (size_t i = 0; i < std::size(DEMO_ACCOUNTS); ++i) {
    ids[i] = insert_account(db, DEMO_ACCOUNTS[i]);
  }

  Stmt holding(db,
               "INSERT INTO holdings (account_id, symbol, avg_price, units, buy_date) "
               "VALUES (?1, ?2, ?3, ?4, ?5)");
  holding.bind(1, ids[STOCKS]).bind(2, "AAPL").bind(3, 150.0).bind(4, 12.0);
  holding.bind(5, months_ago(18)).run();
  holding.reset();
  holding.bind(1, ids[STOCKS]).bind(2, "MSFT").bind(3, 300.0).bind(4, 6.0);
  holding.bind(5, months_ago(12)).run();

  // Snapshot dates are unique, so a snapshot already stored for a date is kept and the demo one is
  // dropped.
  Stmt snapshot(db,
                "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
                "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(date) DO NOTHING");
  // Thirteen monthly points, oldest first, with t rising from 0 to 1. At n = 11, t is 1/12:
  // pension 24583, bank 6183, investment 6708 and debt 1954, for a total of 387474.
  for (int n = 12; n >= 0; --n) {
    double t = (12 - n) / 12.0;
    std::int64_t pension = rounded(24000 + 7000 * t);
    std::int64_t bank = rounded(6000 + 2200 * t);
    std::int64_t investment = rounded(6500 + 2500 * t);
    std::int64_t debt = rounded(2000 - 550 * t);
    std::string date = months_ago(n);

    insert_valuation(db, ids[PENSION], date, static_cast<double>(pension));

    nlohmann::ordered_json breakdown;
    breakdown["house"] = HOUSE_VALUE;
    breakdown["pension"] = pension;
    breakdown["bank"] = bank;
    breakdown["investment"] = investment;
    // The demo totals add up the four asset values; the debt is kept beside them, not subtracted.
    std::int64_t total = HOUSE_VALUE + pension + bank + investment;
    snapshot.bind(1, date).bind(2, static_cast<double>(total));
    snapshot.bind(3, static_cast<double>(debt)).bind(4, breakdown_text(breakdown)).run();
    snapshot.reset();
  }

  // The same date as the last snapshot. The bank and card values below equal the trend's end at t
  // = 1 (6000 + 2200 and 2000 - 550), so change them together.
  std::string now = months_ago(0);
  insert_valuation(db, ids[HOME], now, static_cast<double>(HOUSE_VALUE));
  insert_valuation(db, ids[BANK], now, 8200.0);
  insert_valuation(db, ids[CARD], now, 1450.0);
  Stmt(db, "INSERT INTO credit_scores (date, score, bureau) VALUES (?1, ?2, ?3)")
      .bind(1, months_ago(1))
      .bind(2, 782.0)
      .bind(3, "Experian")
      .run();
  // Taken before the contribution is inserted, which replaces the connection's last row id.
  std::int64_t score_id = db.last_insert_rowid();
  Stmt(db, "INSERT INTO contributions (name, type, amount) VALUES (?1, ?2, ?3)")
      .bind(1, "Demo pension contribution")
      .bind(2, "salary_pct")
      .bind(3, 0.08)
      .run();
  return SampleIds{std::vector<std::int64_t>(std::begin(ids), std::end(ids)),
                   {db.last_insert_rowid()},
                   {score_id},
                   months_ago(12)};
}

}  // namespace

namespace detail {

// Steps back n calendar months, with n zero or more, since the loop only wraps below January. From
// 31 March 2024, n = 12 gives month -9, which wraps to March 2023.
std::string months_ago(std::chrono::sys_days today, int n) {
  std::chrono::year_month_day ymd(today);
  int year = static_cast<int>(ymd.year());
  int month = static_cast<int>(static_cast<unsigned>(ymd.month())) - n;
  while (month < 1) {
    month += 12;
    year -= 1;
  }
  // Capping the day at 28 keeps the date valid in every month, February included. It applies at n
  // = 0 too, so the 31st gives the 28th of the same month.
  unsigned day = std::min(static_cast<unsigned>(ymd.day()), 28u);
  return common::format_date(std::chrono::sys_days(
      std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
      std::chrono::day(day)));
}

}  // namespace detail

bool has_onboarded(const fs::path& data_dir) {
  return marker_exists(data_dir, detail::ONBOARDED_FILE);
}

// Marking again overwrites the file with the new date.
void mark_onboarded(const fs::path& data_dir, std::chrono::sys_days today) {
  write_marker(data_dir, detail::ONBOARDED_FILE, "onboarded_at", today);
}

bool has_seen_tour(const fs::path& data_dir) { return marker_exists(data_dir, detail::TOUR_FILE); }

void mark_tour_seen(const fs::path& data_dir, std::chrono::sys_days today) {
  write_marker(data_dir, detail::TOUR_FILE, "seen_at", today);
}

SampleIds seed_demo_data(const fs::path& db_path, std::chrono::sys_days today) {
  // A failure part-way leaves the transaction open, and closing the connection rolls it back.
  Db db = get_db(db_path);
  // Without an open transaction each insert would commit on its own, and a failure could leave
  // half a demo set.
  db.begin();
  SampleIds seeded = insert_demo_rows(db, today);
  db.commit();
  return seeded;
}

}  // namespace store
