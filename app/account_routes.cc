#include "app/account_routes.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/service.h"
#include "finance_lib/common/dates.h"
#include "finance_lib/store/db.h"

namespace app {

namespace {

using nlohmann::ordered_json;

void send_ok(httplib::Response& res) { send_json(res, ordered_json{{"ok", true}}); }

// A date member and whether the empty text (undated) is allowed in it.
struct DateMember {
  const char* name;
  bool empty_allowed;
};

// Reads a body of type T like read_body, and also refuses a date member whose text is not a
// stored date. Every problem, of the reader's and of the dates, goes into one 422.
template <class T>
T read_dated_body(const httplib::Request& req, std::initializer_list<DateMember> dates) {
  nlohmann::json body = detail::parse_object(req.body);
  nlohmann::json problems = nlohmann::json::array();
  T out{};
  try {
    out = read_json_as<T>(body);
  } catch (const ApiError& e) {
    problems = e.detail;
  }
  if (body.is_object()) {
    for (const DateMember& d : dates) {
      auto it = body.find(d.name);
      // Absence, null and wrong types are the reader's to report.
      if (it == body.end() || !it->is_string()) continue;
      const auto& text = it->get_ref<const std::string&>();
      if (d.empty_allowed && text.empty()) continue;
      if (!common::try_parse_date(text)) {
        detail::add_problem(problems, d.name, "invalid date, expected YYYY-MM-DD",
                            "value_error.date");
      }
    }
  }
  if (!problems.empty()) throw ApiError{422, problems};
  return out;
}

store::Db open_db(const Call& call) { return store::get_db(call.svc.store.db_path); }

void require_account(store::Db& db, std::int64_t account_id) {
  store::Stmt s(db, "SELECT 1 FROM accounts WHERE id = ?");
  s.bind(1, account_id);
  if (!s.step()) throw ApiError{404, "account not found"};
}

std::string account_category(store::Db& db, std::int64_t account_id) {
  store::Stmt s(db, "SELECT category FROM accounts WHERE id = ?");
  s.bind(1, account_id);
  if (!s.step()) throw ApiError{404, "account not found"};
  return s.column_text(0);
}

// The current row as an object of its columns, in select order, with values as stored.
ordered_json row_object(const store::Stmt& s) {
  ordered_json row = ordered_json::object();
  for (int c = 0; c < s.column_count(); ++c) {
    row[s.column_name(c)] =
        std::visit([](const auto& v) { return ordered_json(v); }, s.column_value(c));
  }
  return row;
}

ordered_json all_rows(store::Stmt& s) {
  ordered_json rows = ordered_json::array();
  while (s.step()) rows.push_back(row_object(s));
  return rows;
}

}  // namespace

const std::vector<Field<AccountIn>>& AccountIn::fields() {
  static const std::vector<Field<AccountIn>> f = {
      {"name", &AccountIn::name, true},
      {"category", &AccountIn::category, true},
      {"ticker", &AccountIn::ticker, false},
      {"benchmark_ticker", &AccountIn::benchmark_ticker, false},
      {"notes", &AccountIn::notes, false},
      {"interest_rate", &AccountIn::interest_rate, false},
      {"monthly_payment", &AccountIn::monthly_payment, false},
      {"liquid", &AccountIn::liquid, false},
  };
  return f;
}

const std::vector<Field<DebtTermsIn>>& DebtTermsIn::fields() {
  static const std::vector<Field<DebtTermsIn>> f = {
      {"interest_rate", &DebtTermsIn::interest_rate, false},
      {"monthly_payment", &DebtTermsIn::monthly_payment, false},
  };
  return f;
}

const std::vector<Field<LiquidityIn>>& LiquidityIn::fields() {
  static const std::vector<Field<LiquidityIn>> f = {{"liquid", &LiquidityIn::liquid, true}};
  return f;
}

const std::vector<Field<CashflowIn>>& CashflowIn::fields() {
  static const std::vector<Field<CashflowIn>> f = {
      {"date", &CashflowIn::date, true},
      {"amount", &CashflowIn::amount, true},
      {"units", &CashflowIn::units, false},
      {"note", &CashflowIn::note, false},
  };
  return f;
}

const std::vector<Field<ValuationIn>>& ValuationIn::fields() {
  static const std::vector<Field<ValuationIn>> f = {
      {"date", &ValuationIn::date, true},
      {"value", &ValuationIn::value, true},
  };
  return f;
}

const std::vector<Field<HoldingIn>>& HoldingIn::fields() {
  static const std::vector<Field<HoldingIn>> f = {
      {"symbol", &HoldingIn::symbol, false},
      {"name", &HoldingIn::name, false},
      {"avg_price", &HoldingIn::avg_price, true},
      {"units", &HoldingIn::units, true},
      {"current_value", &HoldingIn::current_value, false},
      {"buy_date", &HoldingIn::buy_date, false},
      {"manual_growth_rate", &HoldingIn::manual_growth_rate, false},
  };
  return f;
}

void list_accounts(const Call& call, httplib::Response& res) {
  store::Db db = open_db(call);
  // BINARY collation: byte order, so capitals sort before lower case. The id only makes the
  // order of equal rows repeatable.
  store::Stmt s(db, "SELECT * FROM accounts ORDER BY category, name, id");
  send_json(res, all_rows(s));
}

void create_account(const Call& call, httplib::Response& res) {
  auto in = read_body<AccountIn>(call.req);
  if (!store::is_category(in.category)) {
    throw ApiError{400,
                   "category must be one of ['investment', 'pension', 'bank', 'house', 'debt', "
                   "'other']"};
  }
  store::Db db = open_db(call);
  db.begin();
  store::Stmt s(db,
                "INSERT INTO accounts (name, category, ticker, benchmark_ticker, notes, "
                "interest_rate, monthly_payment, liquid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, in.name)
      .bind(2, in.category)
      .bind(3, in.ticker)
      .bind(4, in.benchmark_ticker)
      .bind(5, in.notes)
      .bind(6, in.interest_rate)
      .bind(7, in.monthly_payment)
      .bind(8, in.liquid ? 1 : 0);
  s.run();
  std::int64_t id = db.last_insert_rowid();
  db.commit();
  send_json(res, ordered_json{{"id", id}});
}

void update_debt_terms(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_body<DebtTermsIn>(call.req);
  store::Db db = open_db(call);
  if (account_category(db, account_id) != "debt") {
    throw ApiError{400, "interest terms only apply to debt accounts"};
  }
  db.begin();
  store::Stmt s(db, "UPDATE accounts SET interest_rate = ?, monthly_payment = ? WHERE id = ?");
  s.bind(1, in.interest_rate).bind(2, in.monthly_payment).bind(3, account_id);
  s.run();
  db.commit();
  send_ok(res);
}

void update_liquidity(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_body<LiquidityIn>(call.req);
  store::Db db = open_db(call);
  require_account(db, account_id);
  db.begin();
  store::Stmt s(db, "UPDATE accounts SET liquid = ? WHERE id = ?");
  s.bind(1, in.liquid ? 1 : 0).bind(2, account_id);
  s.run();
  db.commit();
  send_ok(res);
}

void delete_account(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  store::Db db = open_db(call);
  db.begin();
  // Cash flows, valuations and holdings follow through their ON DELETE CASCADE.
  store::Stmt s(db, "DELETE FROM accounts WHERE id = ?");
  s.bind(1, account_id);
  s.run();
  db.commit();
  send_ok(res);
}

void add_cashflow(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_dated_body<CashflowIn>(call.req, {{"date", false}});
  store::Db db = open_db(call);
  require_account(db, account_id);
  db.begin();
  store::Stmt s(db,
                "INSERT INTO cashflows (account_id, date, amount, units, note) "
                "VALUES (?, ?, ?, ?, ?)");
  s.bind(1, account_id).bind(2, in.date).bind(3, in.amount).bind(4, in.units).bind(5, in.note);
  s.run();
  db.commit();
  send_ok(res);
}

void add_valuation(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_dated_body<ValuationIn>(call.req, {{"date", false}});
  store::Db db = open_db(call);
  if (account_category(db, account_id) == "investment") {
    throw ApiError{400,
                   "investment accounts are valued per-holding - update each holding's value "
                   "instead"};
  }
  db.begin();
  store::Stmt s(db, "INSERT INTO valuations (account_id, date, value) VALUES (?, ?, ?)");
  s.bind(1, account_id).bind(2, in.date).bind(3, in.value);
  s.run();
  db.commit();
  send_ok(res);
}

void add_holding(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_dated_body<HoldingIn>(call.req, {{"buy_date", true}});
  store::Db db = open_db(call);
  if (account_category(db, account_id) != "investment") {
    throw ApiError{400, "holdings can only be added to investment accounts"};
  }
  db.begin();
  store::Stmt s(db,
                "INSERT INTO holdings (account_id, symbol, name, avg_price, units, current_value, "
                "buy_date, manual_growth_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, account_id)
      .bind(2, in.symbol)
      .bind(3, in.name)
      .bind(4, in.avg_price)
      .bind(5, in.units)
      .bind(6, in.current_value)
      .bind(7, in.buy_date)
      .bind(8, in.manual_growth_rate);
  s.run();
  db.commit();
  send_ok(res);
}

void update_holding(const Call& call, httplib::Response& res) {
  std::int64_t holding_id = call.int_param("holding_id");
  auto in = read_dated_body<HoldingIn>(call.req, {{"buy_date", true}});
  store::Db db = open_db(call);
  {
    store::Stmt s(db, "SELECT 1 FROM holdings WHERE id = ?");
    s.bind(1, holding_id);
    if (!s.step()) throw ApiError{404, "holding not found"};
  }
  db.begin();
  store::Stmt s(db,
                "UPDATE holdings SET symbol = ?, name = ?, avg_price = ?, units = ?, "
                "current_value = ?, buy_date = ?, manual_growth_rate = ? WHERE id = ?");
  s.bind(1, in.symbol)
      .bind(2, in.name)
      .bind(3, in.avg_price)
      .bind(4, in.units)
      .bind(5, in.current_value)
      .bind(6, in.buy_date)
      .bind(7, in.manual_growth_rate)
      .bind(8, holding_id);
  s.run();
  db.commit();
  send_ok(res);
}

void delete_holding(const Call& call, httplib::Response& res) {
  std::int64_t holding_id = call.int_param("holding_id");
  store::Db db = open_db(call);
  db.begin();
  store::Stmt s(db, "DELETE FROM holdings WHERE id = ?");
  s.bind(1, holding_id);
  s.run();
  db.commit();
  send_ok(res);
}

void account_history(const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  store::Db db = open_db(call);
  db.begin();  // both lists from one committed state
  // Dates sort as text, which is chronological for the stored form; the id only makes the
  // order of same-day rows repeatable.
  store::Stmt flows(db,
                    "SELECT id, date, amount, units, note FROM cashflows WHERE account_id = ? "
                    "ORDER BY date, id");
  flows.bind(1, account_id);
  store::Stmt values(db,
                     "SELECT id, date, value FROM valuations WHERE account_id = ? "
                     "ORDER BY date, id");
  values.bind(1, account_id);
  ordered_json body;
  body["cashflows"] = all_rows(flows);
  body["valuations"] = all_rows(values);
  db.commit();
  send_json(res, body);
}

}  // namespace app
