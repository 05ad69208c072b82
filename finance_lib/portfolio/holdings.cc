#include "finance_lib/portfolio/holdings.h"

#include <vector>

#include "finance_lib/portfolio/accounts.h"

namespace portfolio {

namespace {

store::HoldingFields fields_of(const csv_import::ParsedHolding& h) {
  store::HoldingFields fields;
  fields.symbol = h.symbol;
  fields.name = h.name;
  fields.avg_price = h.avg_price;
  fields.units = h.units;
  fields.current_value = h.current_value;
  fields.buy_date = h.buy_date;
  return fields;
}

}  // namespace

void add_holding(const std::filesystem::path& db_path, std::int64_t account_id,
                 const store::HoldingFields& holding) {
  store::Db db = store::get_db(db_path);
  if (!takes_holdings(detail::category_of(db, account_id))) {
    throw Invalid(detail::HOLDINGS_ONLY_FOR_INVESTMENT);
  }
  db.begin();
  store::insert_holding(db, account_id, holding);
  db.commit();
}

void replace_holding(const std::filesystem::path& db_path, std::int64_t holding_id,
                     const store::HoldingFields& holding) {
  store::Db db = store::get_db(db_path);
  if (!store::holding_exists(db, holding_id)) throw NotFound(detail::HOLDING_NOT_FOUND);
  db.begin();
  store::update_holding(db, holding_id, holding);
  db.commit();
}

void delete_holding(const std::filesystem::path& db_path, std::int64_t holding_id) {
  store::Db db = store::get_db(db_path);
  db.begin();
  store::delete_holding(db, holding_id);
  db.commit();
}

csv_import::ParseResult import_holdings_csv(const std::filesystem::path& db_path,
                                            std::int64_t account_id, std::string_view csv_text) {
  store::Db db = store::get_db(db_path);
  if (!takes_holdings(detail::category_of(db, account_id))) {
    throw Invalid(detail::CSV_ONLY_FOR_INVESTMENT);
  }
  csv_import::ParseResult parsed = csv_import::parse_holdings_csv(csv_text);
  // One transaction for the whole file: a failure part-way leaves none of its rows.
  std::vector<store::HoldingFields> holdings;
  holdings.reserve(parsed.holdings.size());
  for (const auto& h : parsed.holdings) holdings.push_back(fields_of(h));
  db.begin();
  store::insert_holdings(db, account_id, holdings);
  db.commit();
  return parsed;
}

nlohmann::ordered_json to_json(const csv_import::ParseResult& result) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  for (const auto& [field, column] : result.matched_columns) columns[field] = column;
  nlohmann::ordered_json j;
  j["imported"] = result.holdings.size();
  j["errors"] = result.messages;
  j["matched_columns"] = std::move(columns);
  return j;
}

}  // namespace portfolio
