// Net-worth snapshots as typed rows: at most one row per calendar day holding the net worth,
// the total debt and the value of each account category (the breakdown, a JSON object stored as
// text in one fixed layout). Every function takes an open connection and leaves the transaction
// to its caller. Ranges, the chart and the change between days are the portfolio layer's
// (finance_lib/portfolio/history.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace store {

// Category -> value, in the order the categories first appear in the account list (which is
// alphabetical, accounts being read by category). Debts are under "debt", normally positive.
using Breakdown = std::vector<std::pair<std::string, double>>;

// One row of `snapshots`. `breakdown` is the stored text, null only in a row an import wrote.
struct Snapshot {
  std::int64_t id = 0;
  std::string date;
  double total_value = 0.0;
  double total_debt = 0.0;
  std::optional<std::string> breakdown;
};

// Writes the snapshot of `today`; a second call on the same day overwrites that row's figures
// and keeps its id, so there is never more than one row per day. Throws std::invalid_argument
// when a breakdown value is not finite (it could not be stored as JSON).
void record_snapshot(Db& db, std::chrono::sys_days today, double total_value, double total_debt,
                     const Breakdown& breakdown);

// Inserts a snapshot for `date` (YYYY-MM-DD) with the breakdown text as given, unless that date
// has one already, which is then kept.
void insert_snapshot_unless_dated(Db& db, const std::string& date, double total_value,
                                  double total_debt, const std::string& breakdown);

// Every snapshot, or those whose date is on or after `from` in SQLite's order (a date stored as
// a number is before any text), oldest first.
std::vector<Snapshot> read_snapshots(Db& db, const std::optional<std::string>& from = {});

// The `count` latest snapshots, latest first.
std::vector<Snapshot> read_latest_snapshots(Db& db, int count);

// Deletes the snapshot `id`; false when there is none.
bool delete_snapshot(Db& db, std::int64_t id);

// Deletes the snapshots dated on or after `from`; how many went.
std::int64_t delete_snapshots_from(Db& db, std::string_view from);

// The breakdown as the store writes it: {"bank": 8200.0, "debt": 1450.0}. Members joined by
// ", ", names and values by ": ", characters outside ASCII escaped as \uXXXX; a double in its
// shortest round-trip form with ".0" on whole values, an integer as a plain integer. Throws
// std::invalid_argument unless `breakdown` is an object of finite numbers.
std::string breakdown_text(const nlohmann::ordered_json& breakdown);

namespace detail {

// A double in its shortest round-trip form: 8200.0, 0.1, 1e-05, 1e+16, -0.0.
std::string float_text(double value);
// A JSON string literal with every character outside printable ASCII escaped.
std::string ascii_string_literal(std::string_view utf8);

}  // namespace detail

}  // namespace store
