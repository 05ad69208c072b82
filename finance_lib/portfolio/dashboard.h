// The dashboard: every account valued from one committed state of the store, the portfolio
// summary, forecasts of net worth at the user's own blended rate and at the market's, today's
// net-worth snapshot and the change since the previous one, the contribution figures and the
// display currency.
//
// One dashboard load reads everything it values in one read transaction, which ends before any
// price is fetched; plans what the accounts need from the market (valuation::needs_of), looks
// it up within the load's budget (market::fetch) and values the accounts from the rows and
// those figures alone (valuation::summary); then writes today's snapshot in a transaction of
// its own (record_todays_snapshot); then reads the change since the last snapshot. A row that
// cannot be read (an account of an unknown type, a date that is not a date, text where a
// number belongs, a snapshot that cannot be read) is set aside and named in the dashboard's
// `unreadable` list, and the rest loads without it. A stored salary that is not a number counts
// as none, and a figure that is not a finite number (values that add up past the largest
// double) is shown as missing (null); today's snapshot is then not written.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/market/market_data.h"
#include "finance_lib/portfolio/history.h"
#include "finance_lib/portfolio/planning.h"
#include "finance_lib/portfolio/unreadable.h"
#include "finance_lib/store/db.h"
#include "finance_lib/store/snapshots.h"
#include "finance_lib/valuation/account.h"
#include "finance_lib/valuation/summary.h"
#include "finance_lib/valuation/xirr.h"

namespace portfolio {

// A forecast at the user's own rate reaches at most this many times the track record behind it.
inline constexpr int TRACK_RECORD_MULTIPLE = 3;

// What valuation values, as the store holds it: the accounts by category and then name (byte
// order), and each account's holdings, cash flows and valuations in the order the valuation
// rules rely on; without the rows that cannot be read, which are named instead.
struct Book {
  std::vector<records::Account> accounts;
  valuation::RecordsById records;
  std::vector<UnreadableRow> unreadable;
};

// Reads the book on `db`, inside the caller's transaction (so its reads agree), setting aside
// the rows that cannot be read (read_readable_rows).
Book read_book(store::Db& db);

// Plan, fetch, value: the figures the book needs, looked up on `md` (see market::fetch for
// `look_ahead`), then the book valued on `today` from them. Writes nothing.
valuation::Summary value_book(const Book& book, market::MarketData& md, std::chrono::sys_days today,
                              bool look_ahead = true, const valuation::Conversion& conversion = {});

// The portfolio summary of the store at `db_path` on `today`: the book read in one read
// transaction with the settings "convert_currency" and "currency", then valued (value_book).
// Writes nothing.
valuation::Summary value_portfolio(const std::filesystem::path& db_path, market::MarketData& md,
                                   std::chrono::sys_days today, bool look_ahead = true);

// The dashboard's one record.
struct Dashboard {
  valuation::Summary summary;
  valuation::ForecastMap forecast;         // at blended_xirr, horizons within the cap
  valuation::ForecastMap forecast_market;  // at blended_market_rate, every horizon
  std::optional<double> forecast_cap_years;
  std::chrono::sys_days today;
  std::optional<SinceLastUpdate> since_last_update;
  std::optional<double> annual_salary;
  ContributionTotal contributions;
  std::optional<std::string> currency;  // the setting; "GBP" when there is no such row
  std::vector<UnreadableRow> unreadable;  // the book's, then the snapshots'
  std::optional<std::string> backup_problem;  // the day's backup could not be taken
};

// The 21 members in the order the API promises: the summary's ten, then forecast,
// forecast_market, forecast_cap_years, today, since_last_update, annual_salary,
// monthly_contribution_total, contributions, currency, unreadable, backup_problem. Every number
// that is not finite is null.
nlohmann::ordered_json to_json(const Dashboard& dashboard);

// Loads the dashboard of the store at `db_path` on `today`, writing (or refreshing) today's
// snapshot on the way (unless a figure of it is not finite). Throws valuation::ValuationError or
// store::StoreError.
Dashboard build_dashboard(const std::filesystem::path& db_path, market::MarketData& md,
                          std::chrono::sys_days today);

// The dashboard as the overview loads it: build_dashboard, then the day's backup when none was
// taken today (keep_daily_backup), so a program left running for days still takes one a day;
// a backup that fails is said in `backup_problem` and the dashboard is answered all the same.
// Loads at once leave the backup to the one holding `daily_backup` (when given): the others
// neither wait nor copy the same file.
Dashboard load_dashboard(const store::StorePaths& paths, market::MarketData& md,
                         std::chrono::sys_days today, std::chrono::sys_seconds now,
                         std::mutex* daily_backup,
                         const std::function<void(const std::string&)>& log);

// Writes today's net-worth snapshot from the summary, in a transaction of its own on `db`;
// a second write on the same day refreshes that day's row. Writes nothing when a total or a
// category's value is not finite.
void record_todays_snapshot(store::Db& db, std::chrono::sys_days today,
                            const valuation::Summary& summary);

// Category -> value in the order categories first appear among the accounts, over the accounts
// whose value is neither null nor 0; debts under "debt" with their balances as stored.
store::Breakdown category_breakdown(const std::vector<valuation::ComputedAccount>& accounts);

namespace detail {
// xirr_track_years × TRACK_RECORD_MULTIPLE; null when there is no track record (null or 0).
std::optional<double> forecast_cap_years(std::optional<double> track_years);
// The forecast horizons within `cap`, in order; every horizon when the cap is null.
std::vector<int> personal_horizons(std::optional<double> cap);
// The setting "annual_salary" as a number: null for a missing, empty or blank value; otherwise
// a decimal number as common::read_decimal reads it, ASCII white space around it allowed.
// Throws std::runtime_error naming the text when it is anything else or too large.
std::optional<double> read_salary(const std::optional<std::string>& text);
// The settings "convert_currency" and "currency" as valuation takes them: conversion only
// when the first is exactly "true"; the display currency "GBP" when the second is null or
// empty.
valuation::Conversion read_conversion(const std::optional<std::string>& convert_currency,
                                      const std::optional<std::string>& currency);
}  // namespace detail

}  // namespace portfolio
