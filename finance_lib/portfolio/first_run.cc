#include "finance_lib/portfolio/first_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/rounding.h"
#include "finance_lib/portfolio/backups.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/store/accounts.h"
#include "finance_lib/store/cashflows.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/settings.h"
#include "finance_lib/store/snapshots.h"
#include "finance_lib/store/valuations.h"

namespace portfolio {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// ---- markers ----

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
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- the demo rows ----

enum DemoIndex { STOCKS, PENSION, HOME, BANK, CARD };

// The demo accounts, in DemoIndex order.
std::vector<records::Account> demo_accounts() {
  auto account = [](const char* name, const char* category) {
    records::Account a;
    a.name = name;
    a.category = category;
    return a;
  };
  std::vector<records::Account> out = {
      account("Demo Stocks ISA", "investment"), account("Demo Workplace Pension", "pension"),
      account("Demo Home", "house"), account("Demo Everyday Account", "bank"),
      account("Demo Credit Card", "debt")};
  out[PENSION].benchmark_ticker = "^GSPC";
  out[HOME].liquid = 0.0;
  out[CARD].interest_rate = 0.219;
  out[CARD].monthly_payment = 120.0;
  return out;
}

constexpr std::int64_t HOUSE_VALUE = 350000;

std::int64_t rounded(double value) {
  return static_cast<std::int64_t>(common::round_half_even(value, 0));
}

records::Holding demo_holding(const char* symbol, double avg_price, double units,
                              std::string buy_date) {
  records::Holding h;
  h.symbol = symbol;
  h.avg_price = avg_price;
  h.units = units;
  h.buy_date = std::move(buy_date);
  return h;
}

// The demo accounts' rows as they stood at the end of `date`: holdings bought by then (or
// undated), cash flows and valuations dated by then. Seeded dates are all well formed, so
// text order is date order.
Book book_as_of(const Book& book, const std::vector<std::int64_t>& account_ids,
                const std::string& date) {
  Book out;
  for (const records::Account& a : book.accounts) {
    if (std::find(account_ids.begin(), account_ids.end(), a.id) == account_ids.end()) continue;
    out.accounts.push_back(a);
    auto it = book.records.find(a.id);
    if (it == book.records.end()) continue;
    valuation::AccountRecords& records = out.records[a.id];
    for (const auto& h : it->second.holdings) {
      if (!h.buy_date || *h.buy_date <= date) records.holdings.push_back(h);
    }
    for (const auto& f : it->second.cashflows) {
      if (f.date <= date) records.cashflows.push_back(f);
    }
    for (const auto& v : it->second.valuations) {
      if (v.date <= date) records.valuations.push_back(v);
    }
  }
  return out;
}

// Each monthly snapshot is the demo valued on its day by the rules the dashboard values today
// by, without market figures (there are none at the first start), so the history ends where
// the dashboard's figures begin and its debt is the debt's own balance on each day. Only the
// demo accounts count: a user's own rows are no part of the demo's past.
void record_demo_history(store::Db& db, const std::vector<std::int64_t>& account_ids,
                         const std::vector<std::string>& dates) {
  const Book book = read_book(db);
  const quotes::Quotes no_market;
  for (const std::string& date : dates) {
    const Book then = book_as_of(book, account_ids, date);
    const valuation::Summary s =
        valuation::summary(then.accounts, then.records, no_market, common::parse_date(date));
    Json breakdown = Json::object();
    for (const auto& [category, value] : category_breakdown(s.accounts)) {
      breakdown[category] = value;
    }
    store::insert_snapshot_unless_dated(db, date, s.total_value, s.total_debt,
                                        store::breakdown_text(breakdown));
  }
}

SampleIds insert_demo_rows(store::Db& db, std::chrono::sys_days today) {
  auto months_ago = [&](int n) { return detail::months_ago(today, n); };

  std::vector<std::int64_t> ids;
  for (const records::Account& account : demo_accounts()) {
    ids.push_back(store::insert_account(db, account));
  }

  store::insert_holdings(db, ids[STOCKS],
                         {demo_holding("AAPL", 150.0, 12.0, months_ago(18)),
                          demo_holding("MSFT", 300.0, 6.0, months_ago(12))});

  std::vector<std::string> dates;
  for (int n = 12; n >= 0; --n) {
    double t = (12 - n) / 12.0;
    std::string date = months_ago(n);
    store::insert_valuation(db, ids[PENSION],
                            {.date = date, .value = static_cast<double>(rounded(24000 + 7000 * t))});
    // The home was valued when bought a year ago, and again this month.
    if (n == 12) {
      store::insert_valuation(db, ids[HOME],
                              {.date = date, .value = static_cast<double>(HOUSE_VALUE)});
    }
    // The everyday account grows by monthly deposits and a little interest, so its own rate
    // stays a bank's; the card is paid down every month.
    records::Cashflow deposit;
    deposit.date = date;
    deposit.amount = n == 12 ? -6000.0 : -175.0;
    store::insert_cashflow(db, ids[BANK], deposit);
    store::insert_valuation(db, ids[BANK],
                            {.date = date, .value = static_cast<double>(rounded(6000 + 2200 * t))});
    store::insert_valuation(db, ids[CARD],
                            {.date = date, .value = static_cast<double>(rounded(2000 - 550 * t))});
    dates.push_back(std::move(date));
  }
  store::insert_valuation(db, ids[HOME],
                          {.date = months_ago(0), .value = static_cast<double>(HOUSE_VALUE)});
  record_demo_history(db, ids, dates);

  std::int64_t score_id =
      store::insert_credit_score(db, months_ago(1), 782.0, "Experian", std::nullopt);
  std::int64_t rule_id =
      store::insert_contribution(db, "Demo pension contribution", "salary_pct", 0.08, std::nullopt);
  return SampleIds{ids, {rule_id}, {score_id}, months_ago(12)};
}

// ---- the record of sample ids ----

// A list of whole numbers, sorted; nothing when `value` is anything else.
std::optional<std::vector<std::int64_t>> id_list(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const Json& id : *value) {
    if (!id.is_number_integer()) return std::nullopt;
    ids.push_back(id.get<std::int64_t>());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The record as written by `record_sample_data`; nothing when the file is missing or is not of
// that shape (a damaged record is no record, and the names decide).
std::optional<SampleIds> read_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  Json doc = Json::parse(buf.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto accounts = id_list(member(doc, "account_ids"));
  auto contributions = id_list(member(doc, "contribution_ids"));
  if (!accounts || !contributions) return std::nullopt;
  SampleIds ids{std::move(*accounts), std::move(*contributions), {}, std::nullopt};
  // Records written before scores and snapshots were kept lack these; they mean none.
  if (auto scores = id_list(member(doc, "credit_score_ids"))) ids.credit_score_ids = *scores;
  const Json* from = member(doc, "snapshots_from");
  if (from && from->is_string()) ids.snapshots_from = from->get<std::string>();
  return ids;
}

Json record_json(const SampleIds& ids) {
  Json out = to_json(ids);
  out["credit_score_ids"] = ids.credit_score_ids;
  if (ids.snapshots_from) out["snapshots_from"] = *ids.snapshots_from;
  return out;
}

void write_record(const fs::path& data_dir, const SampleIds& ids) {
  fs::path path = data_dir / detail::SAMPLE_FILE;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << record_json(ids).dump();
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  store::restrict_to_owner(path);
}

// Which of `rows` (id and name) are sample rows: those in `recorded` when there is a record,
// else those with a sample name. Ascending.
template <class Row>
std::vector<std::int64_t> sample_rows(const std::vector<Row>& rows,
                                      const std::vector<std::int64_t>* recorded) {
  std::vector<std::int64_t> ids;
  for (const Row& row : rows) {
    bool sample = recorded ? std::binary_search(recorded->begin(), recorded->end(), row.id)
                           : detail::has_sample_name(row.name);
    if (sample) ids.push_back(row.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The ids in `recorded` that are still among `rows`. Ascending.
std::vector<std::int64_t> existing_rows(const std::vector<store::CreditScore>& rows,
                                        const std::vector<std::int64_t>& recorded) {
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) {
    if (std::binary_search(recorded.begin(), recorded.end(), row.id)) ids.push_back(row.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

SampleIds sample_data(store::Db& db, const fs::path& data_dir) {
  std::optional<SampleIds> recorded = read_record(data_dir / detail::SAMPLE_FILE);
  SampleIds out;
  out.account_ids =
      sample_rows(store::read_accounts(db), recorded ? &recorded->account_ids : nullptr);
  out.contribution_ids =
      sample_rows(store::read_contributions(db), recorded ? &recorded->contribution_ids : nullptr);
  if (recorded) {
    out.credit_score_ids = existing_rows(store::read_credit_scores(db), recorded->credit_score_ids);
    out.snapshots_from = recorded->snapshots_from;
  }
  return out;
}

// Deletes each id with `remove`; how many were there.
template <class Remove>
std::int64_t delete_each(const std::vector<std::int64_t>& ids, Remove remove) {
  std::int64_t removed = 0;
  for (std::int64_t id : ids) removed += remove(id) ? 1 : 0;
  return removed;
}

std::vector<std::int64_t> merged(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

}  // namespace

namespace detail {

std::string months_ago(std::chrono::sys_days today, int n) {
  std::chrono::year_month_day ymd(today);
  int year = static_cast<int>(ymd.year());
  int month = static_cast<int>(static_cast<unsigned>(ymd.month())) - n;
  while (month < 1) {
    month += 12;
    year -= 1;
  }
  unsigned day = std::min(static_cast<unsigned>(ymd.day()), 28u);
  return common::format_date(std::chrono::sys_days(
      std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
      std::chrono::day(day)));
}

bool has_sample_name(std::string_view name) {
  constexpr std::string_view WORD = "Demo";
  if (name.substr(0, WORD.size()) != WORD) return false;
  if (name.size() == WORD.size()) return true;
  char next = name[WORD.size()];
  bool word_char = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                   (next >= '0' && next <= '9') || next == '_';
  return !word_char;
}

}  // namespace detail

StorePaths open_store(const fs::path& data_dir, std::chrono::sys_days today,
                      std::chrono::sys_seconds now, const std::function<void(const std::string&)>& log) {
  StorePaths paths = store::init_store(data_dir);
  {
    store::Db db = store::get_db(paths.db_path);
    // A store of this computer's own, opened before today: its backups come before anything
    // this version changes. A failed backup is said, and the start goes on: the changes are
    // additive, and refusing to start would keep the owner from their data.
    const bool existing = has_onboarded(paths.data_dir);
    remove_unfinished_backups(paths.data_dir);
    try {
      if (existing && store::needs_migration(db)) {
        take_backup(db, paths.data_dir, BackupReason::before_migration, now);
      }
    } catch (const std::exception& e) {
      log(std::string("WARN backup: before the update of the store: ") + e.what());
    }
    store::init_db(db);
    try {
      if (existing) take_daily_backup_if_due(db, paths.data_dir, now);
    } catch (const std::exception& e) {
      log(std::string("WARN backup: the day's backup: ") + e.what());
    }
  }
  if (!has_onboarded(paths.data_dir)) {
    SampleIds seeded = seed_demo_data(paths.db_path, today);
    record_sample_data(paths, seeded);
    mark_onboarded(paths.data_dir, today);
  }
  // The markers say when the user started and looked around: the owner's business alone.
  for (const char* marker : {detail::ONBOARDED_FILE, detail::TOUR_FILE}) {
    store::restrict_to_owner(paths.data_dir / marker);
  }
  return paths;
}

bool has_onboarded(const fs::path& data_dir) {
  return marker_exists(data_dir, detail::ONBOARDED_FILE);
}

void mark_onboarded(const fs::path& data_dir, std::chrono::sys_days today) {
  write_marker(data_dir, detail::ONBOARDED_FILE, "onboarded_at", today);
}

bool has_seen_tour(const fs::path& data_dir) { return marker_exists(data_dir, detail::TOUR_FILE); }

void mark_tour_seen(const fs::path& data_dir, std::chrono::sys_days today) {
  write_marker(data_dir, detail::TOUR_FILE, "seen_at", today);
  store::restrict_to_owner(data_dir / detail::TOUR_FILE);
}

Json to_json(const SampleIds& ids) {
  Json out;
  out["account_ids"] = ids.account_ids;
  out["contribution_ids"] = ids.contribution_ids;
  return out;
}

Json to_json(const SampleRemoval& removed) {
  Json out;
  out["accounts"] = removed.accounts;
  out["contributions"] = removed.contributions;
  out["credit_scores"] = removed.credit_scores;
  out["snapshots"] = removed.snapshots;
  return out;
}

SampleIds seed_demo_data(const fs::path& db_path, std::chrono::sys_days today) {
  // A failure part-way leaves the transaction open, and closing the connection rolls it back.
  store::Db db = store::get_db(db_path);
  db.begin();
  SampleIds seeded = insert_demo_rows(db, today);
  db.commit();
  return seeded;
}

SampleIds sample_data(const StorePaths& paths) {
  store::Db db = store::get_db(paths.db_path);
  return sample_data(db, paths.data_dir);
}

SampleRemoval remove_sample_data(const StorePaths& paths) {
  store::Db db = store::get_db(paths.db_path);
  SampleIds samples = sample_data(db, paths.data_dir);
  SampleRemoval removed;
  db.begin();
  // Holdings, valuations and cash flows go with their account through the cascade.
  removed.accounts = delete_each(samples.account_ids,
                                 [&](std::int64_t id) { return store::delete_account(db, id); });
  removed.contributions = delete_each(samples.contribution_ids, [&](std::int64_t id) {
    return store::delete_contribution(db, id);
  });
  removed.credit_scores = delete_each(samples.credit_score_ids, [&](std::int64_t id) {
    return store::delete_credit_score(db, id);
  });
  if (samples.snapshots_from) {
    removed.snapshots = store::delete_snapshots_from(db, *samples.snapshots_from);
  }
  db.commit();
  write_record(paths.data_dir, SampleIds{});
  return removed;
}

void record_sample_data(const StorePaths& paths, const SampleIds& seeded) {
  SampleIds known = sample_data(paths);
  SampleIds all{merged(std::move(known.account_ids), seeded.account_ids),
                merged(std::move(known.contribution_ids), seeded.contribution_ids),
                merged(std::move(known.credit_score_ids), seeded.credit_score_ids),
                known.snapshots_from ? known.snapshots_from : seeded.snapshots_from};
  if (known.snapshots_from && seeded.snapshots_from) {
    all.snapshots_from = std::min(*known.snapshots_from, *seeded.snapshots_from);
  }
  write_record(paths.data_dir, all);
}

}  // namespace portfolio
