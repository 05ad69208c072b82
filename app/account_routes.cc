/*
 * Turns account requests into typed records and hands them to the portfolio layer. The field lists
 * tell read_json_as which JSON members fill which struct members; read_dated_body runs that reader
 * and adds date and sign checks. A handler takes its path ids first, then any body, then makes its
 * portfolio call and sends the answer from the result. An exception at one step skips the rest, so
 * no success answer is written for a refused request.
 */
#include "app/account_routes.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/text.h"
#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/portfolio/holdings.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

void send_ok(httplib::Response& res) { send_json(res, ordered_json{{"ok", true}}); }

// A date member and whether the empty text (undated) is allowed in it.
struct DateMember {
  // The JSON key, spelled as in the type's field list. A name that is not in the body is skipped
  // without a problem, so a misspelt one turns its check off.
  const char* name;
  bool empty_allowed;
};

// Reads a body of type T like read_body, and also refuses a date member whose text is not a
// stored date, and a number member named in `not_negative` below zero (a negative payment or
// number of units gives figures that are plainly wrong: a debt that grows forever, a holding
// worth less than nothing). Every problem goes into one 422.
template <class T>
T read_dated_body(const httplib::Request& req, std::initializer_list<DateMember> dates,
                  std::initializer_list<const char*> not_negative = {}) {
  // Parsed once and kept, because the checks below look at the raw JSON, not at the filled struct.
  // Text that is not JSON throws here.
  nlohmann::json body = detail::parse_object(req.body);
  nlohmann::json problems = nlohmann::json::array();
  T out{};
  try {
    // The reader's 422 is held back so that date and sign problems can join it. For a cash flow
    // {"date": "x", "amount": "5"} the reader reports amount as not a number, the loop below adds
    // date, and the client gets both at once. `out` then still has its defaults, but the final
    // throw keeps it from being returned.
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
    for (const char* name : not_negative) {
      auto it = body.find(name);
      // Strictly below zero: 0 passes and -0.01 does not. The type test comes first because
      // get<double> throws on a string or null.
      if (it != body.end() && it->is_number() && it->get<double>() < 0) {
        detail::add_problem(problems, name, "must not be negative", "value_error.number.not_ge");
      }
    }
  }
  if (!problems.empty()) throw ApiError{422, problems};
  return out;
}

}  // namespace

// Built on the first call and then shared by reference; C++ makes that first initialisation
// thread-safe, so concurrent requests need no lock.
const std::vector<Field<AccountNameIn>>& AccountNameIn::fields() {
  static const std::vector<Field<AccountNameIn>> f = {{"name", &AccountNameIn::name, true}};
  return f;
}

const std::vector<Field<LiquidityIn>>& LiquidityIn::fields() {
  static const std::vector<Field<LiquidityIn>> f = {{"liquid", &LiquidityIn::liquid, true}};
  return f;
}

const std::vector<Field<records::Account>>& BodyFields<records::Account>::get() {
  using records::Account;
  // The fourth value on liquid is as_flag: the JSON must be true or false, and assign stores it as
  // 1.0 or 0.0. Without it kind_of would go by the member's number type and demand a JSON number.
  // Problems are reported in the order of this list.
  static const std::vector<Field<Account>> f = {
      {"name", &Account::name, true},
      {"category", &Account::category, true},
      {"ticker", &Account::ticker, false},
      {"benchmark_ticker", &Account::benchmark_ticker, false},
      {"notes", &Account::notes, false},
      {"interest_rate", &Account::interest_rate, false},
      {"monthly_payment", &Account::monthly_payment, false},
      {"liquid", &Account::liquid, false, true},
  };
  return f;
}

const std::vector<Field<records::DebtTerms>>& BodyFields<records::DebtTerms>::get() {
  using records::DebtTerms;
  // Neither member is required, so {} is a valid body and both terms reach set_debt_terms with
  // their defaults.
  static const std::vector<Field<DebtTerms>> f = {
      {"interest_rate", &DebtTerms::interest_rate, false},
      {"monthly_payment", &DebtTerms::monthly_payment, false},
  };
  return f;
}

const std::vector<Field<records::Cashflow>>& BodyFields<records::Cashflow>::get() {
  using records::Cashflow;
  // "Required" rules out only a missing or null date. Whether the text is a date is checked by
  // read_dated_body, so this record is read through that and not through read_body.
  static const std::vector<Field<Cashflow>> f = {
      {"date", &Cashflow::date, true},
      {"amount", &Cashflow::amount, true},
      {"units", &Cashflow::units, false},
      {"note", &Cashflow::note, false},
  };
  return f;
}

const std::vector<Field<records::Valuation>>& BodyFields<records::Valuation>::get() {
  using records::Valuation;
  static const std::vector<Field<Valuation>> f = {
      {"date", &Valuation::date, true},
      {"value", &Valuation::value, true},
  };
  return f;
}

const std::vector<Field<records::Holding>>& BodyFields<records::Holding>::get() {
  using records::Holding;
  static const std::vector<Field<Holding>> f = {
      {"symbol", &Holding::symbol, false},
      {"name", &Holding::name, false},
      {"avg_price", &Holding::avg_price, true},
      {"units", &Holding::units, true},
      {"current_value", &Holding::current_value, false},
      {"buy_date", &Holding::buy_date, false},
      {"manual_growth_rate", &Holding::manual_growth_rate, false},
  };
  return f;
}

void list_accounts(const fs::path& db_path, const Call&, httplib::Response& res) {
  // Starts as an array so that a store without accounts answers [] and not null.
  ordered_json list = ordered_json::array();
  for (const auto& account : portfolio::list_accounts(db_path)) {
    list.push_back(records::to_json(account));
  }
  send_json(res, list);
}

void create_account(const fs::path& db_path, const Call& call, httplib::Response& res) {
  auto account = read_dated_body<records::Account>(call.req, {}, {"monthly_payment"});
  send_json(res, ordered_json{{"id", portfolio::create_account(db_path, account)}});
}

void update_debt_terms(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // Read before the body, so a bad id is reported alone, without the body's problems.
  std::int64_t account_id = call.int_param("account_id");
  auto terms = read_dated_body<records::DebtTerms>(call.req, {}, {"monthly_payment"});
  portfolio::set_debt_terms(db_path, account_id, terms);
  send_ok(res);
}

void update_liquidity(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  // There is no date or sign to check, so the plain reader is enough. Unlike in a new account,
  // liquid is required here: {} is a 422.
  auto in = read_body<LiquidityIn>(call.req);
  portfolio::set_liquidity(db_path, account_id, in.liquid);
  send_ok(res);
}

void delete_account(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::delete_account(db_path, call.int_param("account_id"));
  send_ok(res);
}

void add_cashflow(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto flow = read_dated_body<records::Cashflow>(call.req, {{"date", false}});
  portfolio::add_cashflow(db_path, account_id, flow);
  send_ok(res);
}

void add_valuation(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto valuation = read_dated_body<records::Valuation>(call.req, {{"date", false}});
  portfolio::add_valuation(db_path, account_id, valuation);
  send_ok(res);
}

void add_holding(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto holding = read_dated_body<records::Holding>(call.req, {{"buy_date", true}}, {"units"});
  portfolio::add_holding(db_path, account_id, holding);
  send_ok(res);
}

void update_holding(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t holding_id = call.int_param("holding_id");
  // The same checks as in add_holding; if they differed, an edit could let through what adding
  // refuses.
  auto holding = read_dated_body<records::Holding>(call.req, {{"buy_date", true}}, {"units"});
  portfolio::replace_holding(db_path, holding_id, holding);
  send_ok(res);
}

void delete_holding(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::delete_holding(db_path, call.int_param("holding_id"));
  send_ok(res);
}

void rename_account(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  auto in = read_body<AccountNameIn>(call.req);
  // The trimmed copy serves only this test: "   " is refused, while " Cash " passes and is handed
  // on with its spaces. A missing or null name has already thrown in read_body.
  if (common::trim_white_space(in.name, common::WhiteSpace::unicode_and_separators).empty()) {
    nlohmann::json problems = nlohmann::json::array();
    detail::add_problem(problems, "name", "must not be empty", "value_error.any_str.min_length");
    throw ApiError{422, problems};
  }
  portfolio::rename_account(db_path, account_id, in.name);
  send_ok(res);
}

void update_valuation(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // Separate statements fix the order: when both ids are bad, account_id is the one reported.
  std::int64_t account_id = call.int_param("account_id");
  std::int64_t valuation_id = call.int_param("valuation_id");
  auto valuation = read_dated_body<records::Valuation>(call.req, {{"date", false}});
  portfolio::replace_valuation(db_path, account_id, valuation_id, valuation);
  send_ok(res);
}

void delete_valuation(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // C++ leaves the evaluation order of these two arguments unspecified, so with two bad ids either
  // may be the one reported.
  portfolio::delete_valuation(db_path, call.int_param("account_id"),
                              call.int_param("valuation_id"));
  send_ok(res);
}

void update_cashflow(const fs::path& db_path, const Call& call, httplib::Response& res) {
  std::int64_t account_id = call.int_param("account_id");
  std::int64_t cashflow_id = call.int_param("cashflow_id");
  auto flow = read_dated_body<records::Cashflow>(call.req, {{"date", false}});
  portfolio::replace_cashflow(db_path, account_id, cashflow_id, flow);
  send_ok(res);
}

void delete_cashflow(const fs::path& db_path, const Call& call, httplib::Response& res) {
  portfolio::delete_cashflow(db_path, call.int_param("account_id"), call.int_param("cashflow_id"));
  send_ok(res);
}

void account_history(const fs::path& db_path, const Call& call, httplib::Response& res) {
  // The history is read while the arguments are built, so `res` is still untouched if that throws.
  send_json(res,
            portfolio::to_json(portfolio::account_history(db_path, call.int_param("account_id"))));
}

}  // namespace app
