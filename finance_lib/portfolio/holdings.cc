#include "finance_lib/portfolio/holdings.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "finance_lib/common/json_util.h"
#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/store/settings.h"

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

void require_csv_account(store::Db& db, std::int64_t account_id) {
  if (!takes_holdings(detail::category_of(db, account_id))) {
    throw Invalid(detail::CSV_ONLY_FOR_INVESTMENT);
  }
}

std::string thousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

// With conversion on, trades a ledger prices in other currencies are stored at their price in
// the display currency, as the holdings' live prices are then valued.
std::optional<csv_import::PriceConversion> price_conversion(store::Db& db) {
  valuation::Conversion conversion = detail::read_conversion(
      store::get_setting(db, "convert_currency"), store::get_setting(db, "currency"));
  if (!conversion.enabled) return std::nullopt;
  return csv_import::PriceConversion{conversion.display_currency};
}

// The file read with the caps applied: too many holdings refuse it whole, and messages past the
// first ones are only counted (a file of nothing but bad rows would otherwise answer with more
// text than it sent).
csv_import::ParseResult parse(std::string_view csv_text,
                              const std::optional<csv_import::ColumnMap>& chosen,
                              const std::optional<csv_import::PriceConversion>& conversion) {
  csv_import::ParseResult parsed =
      chosen ? csv_import::parse_holdings_csv(csv_text, *chosen, conversion)
             : csv_import::parse_holdings_csv(csv_text, conversion);
  if (parsed.holdings.size() > MAX_HOLDINGS_PER_UPLOAD) {
    // The reader stops one holding past the most, so the true count is not known.
    throw Invalid("The file holds more than " + thousands(MAX_HOLDINGS_PER_UPLOAD) +
                  " holdings; one upload takes at most " + thousands(MAX_HOLDINGS_PER_UPLOAD) +
                  ". Split it into smaller files.");
  }
  if (parsed.messages.size() > MAX_CSV_MESSAGES) {
    const std::size_t rest = parsed.messages.size() - MAX_CSV_MESSAGES + parsed.messages_not_kept;
    parsed.messages.resize(MAX_CSV_MESSAGES);
    parsed.messages.shrink_to_fit();
    parsed.messages.push_back("… and " + thousands(rest) + " more " +
                              (rest == 1 ? "message" : "messages") + " not shown.");
  }
  return parsed;
}

nlohmann::ordered_json matched_columns_json(const csv_import::ColumnMap& map) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  for (const auto& [field, column] : map) columns[field] = column;
  return columns;
}

nlohmann::ordered_json readings_json(const csv_import::Readings& r) {
  nlohmann::ordered_json j;
  j["dates"] = r.month_first ? "month_first" : "day_first";
  j["decimal_comma"] = r.decimal_comma;
  return j;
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

void require_csv_account(const std::filesystem::path& db_path, std::int64_t account_id) {
  store::Db db = store::get_db(db_path);
  require_csv_account(db, account_id);
}

csv_import::ParseResult import_holdings_csv(const std::filesystem::path& db_path,
                                            std::int64_t account_id, std::string_view csv_text,
                                            const std::optional<csv_import::ColumnMap>& chosen) {
  store::Db db = store::get_db(db_path);
  require_csv_account(db, account_id);
  csv_import::ParseResult parsed = parse(csv_text, chosen, price_conversion(db));
  // One transaction for the whole file: a failure part-way leaves none of its rows.
  std::vector<store::HoldingFields> holdings;
  holdings.reserve(parsed.holdings.size());
  for (const auto& h : parsed.holdings) holdings.push_back(fields_of(h));
  db.begin();
  store::insert_holdings(db, account_id, holdings);
  db.commit();
  return parsed;
}

CsvPreview preview_holdings_csv(const std::filesystem::path& db_path, std::int64_t account_id,
                                std::string_view csv_text,
                                const std::optional<csv_import::ColumnMap>& chosen) {
  store::Db db = store::get_db(db_path);
  require_csv_account(db, account_id);
  CsvPreview preview{parse(csv_text, chosen, price_conversion(db)),
                     csv_import::header_names(csv_text)};
  return preview;
}

nlohmann::ordered_json to_json(const csv_import::ParseResult& result) {
  nlohmann::ordered_json j;
  j["imported"] = result.holdings.size();
  j["errors"] = result.messages;
  j["matched_columns"] = matched_columns_json(result.matched_columns);
  j["readings"] = readings_json(result.readings);
  return j;
}

nlohmann::ordered_json to_json(const CsvPreview& preview) {
  const csv_import::ParseResult& parsed = preview.parsed;
  nlohmann::ordered_json holdings = nlohmann::ordered_json::array();
  for (const auto& h : parsed.holdings) {
    nlohmann::ordered_json row;
    row["symbol"] = common::nullable(h.symbol);
    row["name"] = common::nullable(h.name);
    row["avg_price"] = h.avg_price;
    row["units"] = h.units;
    row["buy_date"] = common::nullable(h.buy_date);
    row["current_value"] = common::nullable(h.current_value);
    holdings.push_back(std::move(row));
  }
  nlohmann::ordered_json j;
  j["holdings"] = std::move(holdings);
  j["errors"] = parsed.messages;
  j["matched_columns"] = matched_columns_json(parsed.matched_columns);
  j["readings"] = readings_json(parsed.readings);
  j["columns"] = preview.columns;
  return j;
}

}  // namespace portfolio
