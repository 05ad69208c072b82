#include "finance_lib/portfolio/price_status.h"

#include <algorithm>
#include <map>
#include <set>

#include "finance_lib/store/db.h"
#include "finance_lib/store/holdings.h"

namespace portfolio {

PriceStatus price_status(const std::filesystem::path& db_path, market::MarketData& md) {
  PriceStatus out;
  out.market = market::market_status(md);
  std::set<std::string> missing;
  for (const auto* list : {&out.market.offline, &out.market.rate_limited,
                           &out.market.unknown_symbol, &out.market.pending}) {
    missing.insert(list->begin(), list->end());
  }
  if (missing.empty()) return out;

  store::Db db = store::get_db(db_path);
  db.begin();
  auto by_account = store::read_holdings_by_account(db);
  db.commit();
  std::map<std::int64_t, std::vector<records::Holding>> ordered(by_account.begin(),
                                                                by_account.end());
  for (auto& [account_id, holdings] : ordered) {
    std::sort(holdings.begin(), holdings.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& h : holdings) {
      if (!h.symbol || h.current_value || !missing.count(*h.symbol)) continue;
      out.at_cost.push_back({account_id, h.id, *h.symbol});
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
  return j;
}

}  // namespace portfolio
