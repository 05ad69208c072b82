#include "app/csv_routes.h"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/service.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/csv_import/holdings_csv.h"
#include "finance_lib/store/db.h"

namespace app {

namespace detail {

std::string_view decode_upload(std::string_view bytes, std::string& storage) {
  if (common::is_utf8(bytes)) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    return bytes;
  }
  // Latin-1 maps every byte to the code point of the same value, so it cannot fail.
  storage.clear();
  storage.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      storage.push_back(ch);
    } else {
      storage.push_back(static_cast<char>(0xC0 | (b >> 6)));
      storage.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return storage;
}

}  // namespace detail

namespace {

// The columns the user chose, from the optional multipart field "columns": a JSON object of
// field to column name, where an empty name means no choice. Null when there is no choice.
std::optional<csv_import::ColumnMap> chosen_columns(const Call& call) {
  auto field = call.req.files.find("columns");
  if (field == call.req.files.end()) return std::nullopt;
  auto json = nlohmann::ordered_json::parse(field->second.content, nullptr, false);
  const char* const BAD = "columns must be a JSON object of field names to column names";
  if (json.is_discarded() || !json.is_object()) throw ApiError{422, BAD};
  csv_import::ColumnMap chosen;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) throw ApiError{422, BAD};
    if (!value.get_ref<const std::string&>().empty()) chosen.emplace_back(key, value);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

// The uploaded file read with the chosen columns, or with detected ones when there is no
// choice. A choice that does not fit the file is the user's to correct: 422.
csv_import::ParseResult parse_upload(const Call& call, std::string_view text) {
  auto chosen = chosen_columns(call);
  if (!chosen) return csv_import::parse_holdings_csv(text);
  try {
    return csv_import::parse_holdings_csv(text, *chosen);
  } catch (const csv_import::ColumnChoiceError& e) {
    throw ApiError{422, e.what()};
  }
}

nlohmann::ordered_json matched_columns_json(const csv_import::ColumnMap& map) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  for (const auto& [field, column] : map) columns[field] = column;
  return columns;
}

nlohmann::ordered_json readings_json(const csv_import::Readings& r) {
  return {{"dates", r.month_first ? "month_first" : "day_first"},
          {"decimal_comma", r.decimal_comma}};
}

}  // namespace

void import_holdings_csv(const Call& call, httplib::Response& res) {
  // The path and the form are checked together, before the account, so one 422 names both.
  nlohmann::json problems = nlohmann::json::array();
  std::optional<std::int64_t> account_id;
  try {
    account_id = call.int_param("account_id");
  } catch (const ApiError& e) {
    for (const auto& problem : e.detail) problems.push_back(problem);
  }
  auto file = call.req.files.find("file");
  if (file == call.req.files.end()) {
    problems.push_back(
        {{"loc", {"body", "file"}}, {"msg", "field required"}, {"type", "value_error.missing"}});
  }
  if (!problems.empty()) throw ApiError{422, problems};

  store::Db db = store::get_db(call.svc.store.db_path);
  {
    store::Stmt category(db, "SELECT category FROM accounts WHERE id = ?");
    category.bind(1, *account_id);
    if (!category.step()) throw ApiError{404, "account not found"};
    if (category.column_text(0) != "investment") {
      throw ApiError{400, "CSV import only applies to investment accounts"};
    }
  }

  std::string latin1;
  csv_import::ParseResult parsed =
      parse_upload(call, detail::decode_upload(file->second.content, latin1));

  // One transaction for the whole file: a failure part-way leaves none of its rows.
  db.begin();
  store::Stmt insert(db,
                     "INSERT INTO holdings (account_id, symbol, name, avg_price, units, buy_date) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
  store::Stmt set_value(db, "UPDATE holdings SET current_value = ? WHERE id = ?");
  for (const auto& h : parsed.holdings) {
    insert.bind(1, *account_id)
        .bind(2, h.symbol)
        .bind(3, h.name)
        .bind(4, h.avg_price)
        .bind(5, h.units)
        .bind(6, h.buy_date);
    insert.run();
    insert.reset();
    if (h.current_value) {
      set_value.bind(1, *h.current_value).bind(2, db.last_insert_rowid());
      set_value.run();
      set_value.reset();
    }
  }
  db.commit();

  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  for (const auto& [field, column] : parsed.matched_columns) columns[field] = column;
  nlohmann::ordered_json body;
  body["imported"] = parsed.holdings.size();
  body["errors"] = parsed.messages;
  body["matched_columns"] = std::move(columns);
  body["readings"] = readings_json(parsed.readings);
  send_json(res, body);
}

void preview_holdings_csv(const Call& call, httplib::Response& res) {
  nlohmann::json problems = nlohmann::json::array();
  std::optional<std::int64_t> account_id;
  try {
    account_id = call.int_param("account_id");
  } catch (const ApiError& e) {
    for (const auto& problem : e.detail) problems.push_back(problem);
  }
  auto file = call.req.files.find("file");
  if (file == call.req.files.end()) {
    problems.push_back(
        {{"loc", {"body", "file"}}, {"msg", "field required"}, {"type", "value_error.missing"}});
  }
  if (!problems.empty()) throw ApiError{422, problems};
  {
    // The same refusals as the upload itself, so a preview never promises what it refuses.
    store::Db db = store::get_db(call.svc.store.db_path);
    store::Stmt category(db, "SELECT category FROM accounts WHERE id = ?");
    category.bind(1, *account_id);
    if (!category.step()) throw ApiError{404, "account not found"};
    if (category.column_text(0) != "investment") {
      throw ApiError{400, "CSV import only applies to investment accounts"};
    }
  }

  std::string latin1;
  std::string_view text = detail::decode_upload(file->second.content, latin1);
  csv_import::ParseResult parsed = parse_upload(call, text);

  nlohmann::ordered_json holdings = nlohmann::ordered_json::array();
  for (const auto& h : parsed.holdings) {
    nlohmann::ordered_json row;
    row["symbol"] = h.symbol ? nlohmann::ordered_json(*h.symbol) : nullptr;
    row["name"] = h.name ? nlohmann::ordered_json(*h.name) : nullptr;
    row["avg_price"] = h.avg_price;
    row["units"] = h.units;
    row["buy_date"] = h.buy_date ? nlohmann::ordered_json(*h.buy_date) : nullptr;
    row["current_value"] = h.current_value ? nlohmann::ordered_json(*h.current_value) : nullptr;
    holdings.push_back(std::move(row));
  }
  nlohmann::ordered_json body;
  body["holdings"] = std::move(holdings);
  body["errors"] = parsed.messages;
  body["matched_columns"] = matched_columns_json(parsed.matched_columns);
  body["readings"] = readings_json(parsed.readings);
  // The header as written, for choosing columns when none were found.
  body["columns"] = csv_import::header_names(text);
  send_json(res, body);
}

}  // namespace app
