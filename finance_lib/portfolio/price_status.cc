#include "finance_lib/portfolio/price_status.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/store/db.h"

namespace portfolio {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// A currency pair is asked for on behalf of the prices it converts, never typed by the user.
bool is_currency_pair(std::string_view symbol) {
  return symbol.size() > 2 && symbol.substr(symbol.size() - 2) == "=X";
}

}  // namespace

PriceStatus price_status(const std::filesystem::path& db_path, market::MarketData& md) {
  PriceStatus out;
  out.market = market::market_status(md);
  const auto lists = {&out.market.offline, &out.market.rate_limited, &out.market.unknown_symbol,
                      &out.market.pending};
  if (std::all_of(lists.begin(), lists.end(), [](const auto* list) { return list->empty(); })) {
    return out;
  }

  Book book;
  {
    store::Db db = store::get_db(db_path);
    db.begin();
    book = read_book(db);
    db.commit();
  }
  // By id, so the lists below come in the order they promise.
  std::map<std::int64_t, const records::Account*> accounts;
  for (const auto& a : book.accounts) accounts.emplace(a.id, &a);

  // A symbol the service does not know stays known as such for the run; once no holding or
  // benchmark uses it (the ticker was corrected, the holding removed) it is nobody's trouble.
  std::set<std::string> in_use;
  for (const auto& [id, a] : accounts) {
    if (has_text(a->benchmark_ticker)) in_use.insert(*a->benchmark_ticker);
  }
  for (const auto& [id, records] : book.records) {
    for (const auto& h : records.holdings) {
      if (has_text(h.symbol)) in_use.insert(*h.symbol);
    }
  }
  std::erase_if(out.market.unknown_symbol, [&](const std::string& symbol) {
    return !in_use.count(symbol) && !is_currency_pair(symbol);
  });

  std::set<std::string> missing;
  for (const auto* list : lists) missing.insert(list->begin(), list->end());
  if (missing.empty()) return out;

  for (const auto& [account_id, account] : accounts) {
    auto it = book.records.find(account_id);
    if (it == book.records.end()) continue;
    std::vector<const records::Holding*> holdings;
    for (const auto& h : it->second.holdings) holdings.push_back(&h);
    std::sort(holdings.begin(), holdings.end(),
              [](const auto* a, const auto* b) { return a->id < b->id; });
    for (const auto* h : holdings) {
      if (!h->symbol || h->current_value || !missing.count(*h->symbol)) continue;
      out.at_cost.push_back({account_id, h->id, *h->symbol});
    }
    // A pension rolled forward by its benchmark stands at its last valuation without the
    // benchmark's price.
    if (account->category == "pension" && has_text(account->benchmark_ticker) &&
        missing.count(*account->benchmark_ticker) && !it->second.valuations.empty()) {
      out.at_last_valuation.push_back({account_id, *account->benchmark_ticker});
    }
  }
  return out;
}

PriceStatus retry_prices(const std::filesystem::path& db_path, market::MarketData& md) {
  market::forget_transient_failures(md);
  return price_status(db_path, md);
}

nlohmann::ordered_json to_json(const PriceStatus& s) {
  nlohmann::ordered_json j;
  j["offline"] = s.market.offline;
  j["rate_limited"] = s.market.rate_limited;
  j["unknown_symbol"] = s.market.unknown_symbol;
  j["pending"] = s.market.pending;
  nlohmann::ordered_json at_cost = nlohmann::ordered_json::array();
  for (const auto& h : s.at_cost) {
    at_cost.push_back(
        {{"account_id", h.account_id}, {"holding_id", h.holding_id}, {"symbol", h.symbol}});
  }
  j["at_cost"] = std::move(at_cost);
  nlohmann::ordered_json at_last = nlohmann::ordered_json::array();
  for (const auto& p : s.at_last_valuation) {
    at_last.push_back({{"account_id", p.account_id}, {"benchmark", p.benchmark}});
  }
  j["at_last_valuation"] = std::move(at_last);
  return j;
}

}  // namespace portfolio
