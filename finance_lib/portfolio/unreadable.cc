#include "finance_lib/portfolio/unreadable.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/store/non_numbers.h"

namespace portfolio {

namespace {

// A stored value quoted in a reason is cut to this many characters.
constexpr std::size_t QUOTE_LIMIT = 40;

// " (\"text\")" to end a reason with the value at fault; nothing when it is not text, since it
// could not be shown.
std::string with_value(std::string_view text) {
  if (!common::is_utf8(text)) return "";
  std::string out;
  std::size_t pos = 0;
  std::size_t characters = 0;
  while (pos < text.size() && characters < QUOTE_LIMIT) {
    auto cp = common::decode_utf8(text, pos);
    out.append(text.substr(pos, cp->length));
    pos += cp->length;
    ++characters;
  }
  if (pos < text.size()) out += "\u2026";
  return " (\"" + out + "\")";
}

// A number column in words, with its article.
std::string column_words(std::string_view column) {
  static const std::pair<std::string_view, const char*> WORDS[] = {
      {"interest_rate", "an interest rate"},
      {"monthly_payment", "a monthly payment"},
      {"liquid", "a liquidity mark"},
      {"avg_price", "an average price"},
      {"units", "a number of units"},
      {"manual_growth_rate", "a growth rate"},
      {"current_value", "a current value"},
      {"amount", "an amount"},
      {"value", "a value"},
      {"total_value", "a net worth"},
      {"total_debt", "a total debt"},
  };
  for (const auto& [name, words] : WORDS) {
    if (name == column) return words;
  }
  return "a figure";
}

// The first value that is not a number of each row, by row id.
std::map<std::int64_t, store::NonNumber> by_id(std::vector<store::NonNumber>&& found) {
  std::map<std::int64_t, store::NonNumber> out;
  for (store::NonNumber& n : found) out.emplace(n.id, std::move(n));
  return out;
}

std::string not_a_number(const store::NonNumber& n) {
  return column_words(n.column) + " that is not a number" + with_value(n.text);
}

bool is_date(std::string_view text) { return common::try_parse_date(text).has_value(); }

// What is wrong with an account, or nothing.
std::optional<std::string> account_problem(
    const records::Account& a, const std::map<std::int64_t, store::NonNumber>& non_numbers) {
  if (!common::is_utf8(a.name)) {
    return "An account's name (account " + std::to_string(a.id) + ") is not readable text.";
  }
  const std::string named = "The account \"" + a.name + "\"";
  if (!is_category(a.category)) {
    return named + " is of a type Korvel does not know" + with_value(a.category) + ".";
  }
  if (auto it = non_numbers.find(a.id); it != non_numbers.end()) {
    return named + " has " + not_a_number(it->second) + ".";
  }
  return std::nullopt;
}

std::optional<std::string> holding_problem(const records::Holding& h,
                                           const std::map<std::int64_t, store::NonNumber>& nn) {
  if (auto it = nn.find(h.id); it != nn.end()) return "has " + not_a_number(it->second);
  if ((h.symbol && !common::is_utf8(*h.symbol)) || (h.name && !common::is_utf8(*h.name))) {
    return std::string("has a symbol or name that is not readable text");
  }
  if (h.buy_date && !h.buy_date->empty() && !is_date(*h.buy_date)) {
    return "has a buy date that is not a date" + with_value(*h.buy_date);
  }
  return std::nullopt;
}

std::optional<std::string> dated_problem(std::int64_t id, const std::string& date,
                                         const std::map<std::int64_t, store::NonNumber>& nn) {
  if (auto it = nn.find(id); it != nn.end()) return "has " + not_a_number(it->second);
  if (!is_date(date)) return "has a date that is not a date" + with_value(date);
  return std::nullopt;
}

// Keeps the rows of the accounts kept that can be read; names the others ("A holding in
// \"ISA\" has ..."). Rows are dropped in place: a store with nothing wrong moves no row.
template <class Row, class Problem>
void keep_readable(std::unordered_map<std::int64_t, std::vector<Row>>&& rows,
                   const std::map<std::int64_t, std::string>& kept_accounts, const char* kind,
                   const char* one_of, Problem problem,
                   std::unordered_map<std::int64_t, std::vector<Row>>& out,
                   std::vector<UnreadableRow>& unreadable) {
  for (auto& [account_id, list] : rows) {
    auto account = kept_accounts.find(account_id);
    if (account == kept_accounts.end()) continue;  // set aside with its account
    // erase_if asks of each row once, in order.
    std::erase_if(list, [&](const Row& row) {
      auto why = problem(row);
      if (why) {
        unreadable.push_back({kind, row.id, account_id,
                              std::string(one_of) + " \"" + account->second + "\" " + *why + "."});
      }
      return why.has_value();
    });
    out.emplace(account_id, std::move(list));
  }
}

void sort_by_id(std::vector<UnreadableRow>::iterator from,
                std::vector<UnreadableRow>::iterator to) {
  std::sort(from, to, [](const UnreadableRow& a, const UnreadableRow& b) { return a.id < b.id; });
}

}  // namespace

nlohmann::ordered_json to_json(const UnreadableRow& row) {
  nlohmann::ordered_json j;
  j["kind"] = row.kind;
  j["id"] = row.id;
  j["account_id"] = common::nullable(row.account_id);
  j["reason"] = row.reason;
  return j;
}

ReadableRows read_readable_rows(store::Db& db) {
  ReadableRows out;
  const auto account_numbers = by_id(store::read_non_numbers(db, "accounts"));
  std::map<std::int64_t, std::string> kept;  // id -> name
  for (records::Account& a : store::read_accounts(db)) {
    if (auto why = account_problem(a, account_numbers)) {
      out.unreadable.push_back({"account", a.id, std::nullopt, *why});
      continue;
    }
    kept.emplace(a.id, a.name);
    out.accounts.push_back(std::move(a));
  }
  sort_by_id(out.unreadable.begin(), out.unreadable.end());

  // The rows of each table are named in id order, after the accounts.
  auto named_in_order = [&](auto&& read) {
    auto start = static_cast<std::ptrdiff_t>(out.unreadable.size());
    read();
    sort_by_id(out.unreadable.begin() + start, out.unreadable.end());
  };
  named_in_order([&] {
    std::vector<store::NonNumber> found;
    auto rows = store::read_holdings_by_account(db, found);
    const auto nn = by_id(std::move(found));
    keep_readable(
        std::move(rows), kept, "holding", "A holding in",
        [&](const records::Holding& h) { return holding_problem(h, nn); }, out.holdings,
        out.unreadable);
  });
  named_in_order([&] {
    std::vector<store::NonNumber> found;
    auto rows = store::read_cashflows_by_account(db, found);
    const auto nn = by_id(std::move(found));
    keep_readable(
        std::move(rows), kept, "cash_flow", "A cash flow of",
        [&](const records::Cashflow& f) { return dated_problem(f.id, f.date, nn); }, out.cashflows,
        out.unreadable);
  });
  named_in_order([&] {
    std::vector<store::NonNumber> found;
    auto rows = store::read_valuations_by_account(db, found);
    const auto nn = by_id(std::move(found));
    keep_readable(
        std::move(rows), kept, "valuation", "A valuation of",
        [&](const records::Valuation& v) { return dated_problem(v.id, v.date, nn); }, out.valuations,
        out.unreadable);
  });
  return out;
}

std::optional<nlohmann::json> read_breakdown(const std::optional<std::string>& text) {
  if (!text) return nlohmann::json::object();
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;  // a discarded parse is not an object either
  for (const auto& item : parsed.items()) {
    if (!item.value().is_number()) return std::nullopt;
  }
  return parsed;
}

CheckedSnapshots check_snapshots(store::Db& db, std::vector<store::Snapshot> rows) {
  CheckedSnapshots out;
  const auto nn = by_id(store::read_non_numbers(db, "snapshots"));
  for (store::Snapshot& row : rows) {
    std::optional<std::string> why;
    if (!is_date(row.date)) {
      why = "A net-worth snapshot has a date that is not a date" + with_value(row.date) + ".";
    } else if (auto it = nn.find(row.id); it != nn.end()) {
      why = "The net-worth snapshot of " + row.date + " has " + not_a_number(it->second) + ".";
    } else if (!read_breakdown(row.breakdown)) {
      why = "The net-worth snapshot of " + row.date +
            " has a breakdown by category that cannot be read.";
    }
    if (why) {
      out.unreadable.push_back({"snapshot", row.id, std::nullopt, *why});
    } else {
      out.readable.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace portfolio
