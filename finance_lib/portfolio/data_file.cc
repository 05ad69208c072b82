#include "finance_lib/portfolio/data_file.h"

#include "finance_lib/portfolio/backups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"
#include "finance_lib/common/text.h"
#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/portfolio/backups.h"
#include "finance_lib/store/tables.h"

namespace portfolio {

namespace {

using Json = nlohmann::ordered_json;
using common::Refusal;
using common::RefusalKind;

// The account ids of the document mapped to the ids the accounts got here. JSON numbers compare
// by value, so an id written as 3 and one written as 3.0 are the same account.
using IdMap = std::map<Json, std::int64_t>;

const char* const NOT_AN_EXPORT_AS_IT_STANDS = "That doesn't look like a Korvel export: ";

Refusal not_an_export() { return Refusal(RefusalKind::unreadable_file, detail::NOT_AN_EXPORT); }

// The JSON reader's description quotes the bytes it stopped at, which need not be valid UTF-8;
// those are replaced so the description itself can be sent as JSON.
std::string valid_utf8(const std::string& text) {
  std::string quoted =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// A refusal of the document as it stands: "That doesn't look like a Korvel export: <why>."
Refusal unusable(const std::string& why) {
  return Refusal(RefusalKind::unreadable_file, NOT_AN_EXPORT_AS_IT_STANDS + why + ".");
}

// The document's shape is wrong: a record that is not an object, a column its table does not
// have, a list or an object where a value belongs. Names from the document read as words.
Refusal misshapen(const std::string& what) { return unusable(spaced(valid_utf8(what))); }

// What an export's table holds, one record of it: "cashflows" -> "a cash flow".
std::string one_record_of(std::string_view table) {
  static const std::pair<std::string_view, const char*> NAMES[] = {
      {"accounts", "an account"},          {"valuations", "a valuation"},
      {"cashflows", "a cash flow"},        {"holdings", "a holding"},
      {"snapshots", "a snapshot"},         {"credit_scores", "a credit score"},
      {"contributions", "a contribution"}, {"settings", "a setting"},
  };
  for (const auto& [name, words] : NAMES) {
    if (name == table) return words;
  }
  return "a record";
}

// A member of the document's records and the table column it fills.
struct Column {
  std::string member;
  std::string column;  // as the schema spells it
  bool date = false;   // one of store::DATE_COLUMNS
};

// The rows of one table being written: the columns named and the writer.
struct TableWrite {
  std::string table;
  std::vector<std::string> names;
  store::RowWriter writer;
};

// The store's refusal of a row in words for the person who chose the file: a NOT NULL column
// left empty becomes "a cash flow has no date".
std::string plain_store_refusal(store::Db& db, const store::StoreError& e, const TableWrite& w,
                                const std::vector<store::Value>& values) {
  if (e.constraint == store::Constraint::not_null) {
    // SQLite checks the NOT NULL columns in table order; the first one left empty is at fault.
    for (const store::ColumnInfo& c : store::table_column_info(db, w.table)) {
      if (!c.not_null) continue;
      auto named = std::find(w.names.begin(), w.names.end(), c.name);
      bool empty = named == w.names.end()
                       ? !c.has_default
                       : std::holds_alternative<std::nullptr_t>(
                             values[static_cast<size_t>(named - w.names.begin())]);
      if (empty) return one_record_of(w.table) + " has no " + spaced(c.name);
    }
  }
  if (e.constraint == store::Constraint::unique && w.table == "snapshots") {
    return "two snapshots have the same date";
  }
  return "it holds a value Korvel cannot store";
}

// Writes one row; a value the table refuses is the file's fault, anything else the server's.
std::int64_t write_row(store::Db& db, TableWrite& w, const std::vector<store::Value>& values) {
  try {
    return w.writer.insert(values);
  } catch (const store::StoreError& e) {
    if (e.kind != store::StoreErrorKind::constraint) throw;
    throw unusable(plain_store_refusal(db, e, w, values));
  }
}

Json to_json_value(const store::Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return nullptr;
        } else {
          return v;
        }
      },
      value);
}

// A JSON value as SQLite would store it; true and false become 1 and 0.
store::Value value_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::boolean:
      return std::int64_t{value.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw misshapen("an integer in the document is too large to store");
      }
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    default:
      throw misshapen("a column value in the document is an object or a list");
  }
}

// The columns the program reads back as numbers; a null in them is the schema's to allow or not.
constexpr std::pair<std::string_view, std::string_view> NUMBER_COLUMNS[] = {
    {"accounts", "interest_rate"}, {"accounts", "monthly_payment"},
    {"cashflows", "amount"},       {"cashflows", "units"},
    {"valuations", "value"},       {"holdings", "avg_price"},
    {"holdings", "units"},         {"holdings", "manual_growth_rate"},
    {"holdings", "current_value"}, {"snapshots", "total_value"},
    {"snapshots", "total_debt"},   {"credit_scores", "score"},
    {"contributions", "amount"},
};

bool is_number_column(std::string_view table, std::string_view column) {
  return std::any_of(std::begin(NUMBER_COLUMNS), std::end(NUMBER_COLUMNS),
                     [&](const auto& c) { return c.first == table && c.second == column; });
}

bool is_finite_number(const Json& value) {
  return value.is_number() && std::isfinite(value.get<double>());
}

// A breakdown is stored as the text of a JSON object giving each category's value.
bool is_breakdown_text(const Json& value) {
  if (!value.is_string()) return false;
  Json parsed = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
  if (!parsed.is_object()) return false;
  return std::all_of(parsed.begin(), parsed.end(), is_finite_number);
}

// What is wrong with a value the import would store, in words, or nothing. Every value that
// is stored must read back as the routes would have written it: one the dashboard cannot read
// would fail every load after the import, with no way back but another import.
std::optional<std::string> fault_of(std::string_view table, std::string_view column,
                                    const Json& value) {
  if (value.is_null()) return std::nullopt;  // the schema says where null is allowed
  if (store::is_date_column(table, column)) {
    // An empty purchase date is read as none.
    if (column == "buy_date" && value.is_string() && value.get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    if (!value.is_string() || !common::try_parse_date(value.get_ref<const std::string&>())) {
      return "is not a date";
    }
    return std::nullopt;
  }
  if (is_number_column(table, column)) {
    if (!is_finite_number(value)) return "is not a number";
    return std::nullopt;
  }
  if (table == "accounts" && column == "category") {
    if (!value.is_string() || !is_category(value.get_ref<const std::string&>())) {
      return "is not one of investment, pension, bank, house, debt or other";
    }
  }
  if (table == "accounts" && column == "liquid") {
    if (!value.is_boolean() && !is_finite_number(value)) return "is not true or false";
  }
  if (table == "snapshots" && column == "breakdown" && !is_breakdown_text(value)) {
    return "is not a list of numbers by category";
  }
  return std::nullopt;
}

// Refuses the document when the value of `column` in the table's record at `position`
// (counted from 1) could not be read back: "a cash flow's date (record 3) is not a date".
void check_value(std::string_view table, std::string_view column, const Json& value,
                 size_t position) {
  if (std::optional<std::string> fault = fault_of(table, column, value)) {
    throw unusable(one_record_of(table) + "'s " + spaced(std::string(column)) + " (record " +
                   std::to_string(position) + ") " + *fault);
  }
}

store::Value member_value(const Json& record, const std::string& member, bool date = false) {
  auto it = record.find(member);
  if (it == record.end()) return nullptr;
  if (date && it->is_string()) return store::stored_date(it->get_ref<const std::string&>());
  return value_of(*it);
}

const Json& require_object(const Json& record, std::string_view table) {
  if (!record.is_object()) {
    throw misshapen("a record of " + std::string(table) + " is not a JSON object");
  }
  return record;
}

// The columns named by the members of `first`, each checked against the table's own columns
// (ASCII case aside, as SQL compares names) so that only the schema's names reach a statement.
// `id` is never taken from a document, nor `account_id` of a child table, which comes from the
// id map instead.
std::vector<Column> columns_of(store::Db& db, std::string_view table, const Json& first,
                               bool account_child) {
  require_object(first, table);
  const std::vector<std::string> schema = store::table_columns(db, table);
  std::vector<Column> columns;
  for (const auto& item : first.items()) {
    const std::string& member = item.key();
    auto it = std::find_if(schema.begin(), schema.end(), [&](const std::string& c) {
      return common::equals_ignoring_ascii_case(c, member);
    });
    if (it == schema.end()) {
      throw misshapen("table " + std::string(table) + " has no column named " + member);
    }
    if (*it == "id" || (account_child && *it == "account_id")) continue;
    // Two spellings of one column ("date" and "Date") would silently fill it once.
    bool repeated = std::any_of(columns.begin(), columns.end(),
                                [&](const Column& c) { return c.column == *it; });
    if (repeated) {
      throw misshapen("table " + std::string(table) + " column " + *it +
                      " is named twice in the document");
    }
    columns.push_back({member, *it, store::is_date_column(table, *it)});
  }
  return columns;
}

IdMap import_accounts(store::Db& db, const Json& accounts) {
  std::vector<std::string> names(std::begin(detail::ACCOUNT_COLUMNS),
                                 std::end(detail::ACCOUNT_COLUMNS));
  TableWrite w{"accounts", names, store::RowWriter(db, "accounts", names)};
  IdMap ids;
  size_t position = 0;
  for (const Json& record : accounts) {
    ++position;
    require_object(record, "accounts");
    std::vector<store::Value> values;
    for (const std::string& name : names) {
      if (auto it = record.find(name); it != record.end()) {
        check_value("accounts", name, *it, position);
      }
      values.push_back(member_value(record, name));
    }
    std::int64_t new_id = write_row(db, w, values);
    auto old_id = record.find("id");
    if (old_id == record.end()) throw unusable("an account has no id");
    ids.insert_or_assign(*old_id, new_id);  // a later duplicate wins
  }
  return ids;
}

// Writes the records of one table; with `ids`, each record goes to its account's new id and
// is skipped when its account is not known.
void import_rows(store::Db& db, std::string_view table, const Json& records, const IdMap* ids) {
  if (records.empty()) return;
  // The first record decides the columns for every record of the table.
  std::vector<Column> columns = columns_of(db, table, records.front(), ids != nullptr);
  std::vector<std::string> names;
  if (ids) names.push_back("account_id");
  for (const Column& c : columns) names.push_back(c.column);
  TableWrite w{std::string(table), names, store::RowWriter(db, table, names)};
  size_t position = 0;
  for (const Json& record : records) {
    ++position;
    require_object(record, table);
    std::vector<store::Value> values;
    if (ids) {
      auto account = record.find("account_id");
      if (account == record.end()) continue;
      auto new_id = ids->find(*account);
      if (new_id == ids->end()) continue;
      values.push_back(new_id->second);
    }
    for (const Column& c : columns) {
      if (auto it = record.find(c.member); it != record.end()) {
        check_value(table, c.column, *it, position);
      }
      values.push_back(member_value(record, c.member, c.date));
    }
    write_row(db, w, values);
  }
}

void import_settings(store::Db& db, const Json& settings) {
  std::vector<std::string> names{"key", "value"};
  TableWrite w{"settings", names, store::RowWriter(db, "settings", names, true)};
  for (const Json& record : settings) {
    require_object(record, "settings");
    auto key = record.find("key");
    if (key == record.end()) throw unusable("a setting has no key");
    store::Value key_value = value_of(*key);
    write_row(db, w, {std::move(key_value), member_value(record, "value")});
  }
}

const Json& member_or_empty(const Json& data, const char* table) {
  static const Json empty = Json::array();
  auto it = data.find(table);
  return it == data.end() ? empty : *it;
}

}  // namespace

nlohmann::ordered_json export_data(const std::filesystem::path& db_path,
                                   std::chrono::sys_days today) {
  Json doc = Json::object();
  {
    store::Db db = store::get_db(db_path);
    // One read transaction for the eight tables: a document whose child rows came from after an
    // import and whose accounts came from before it would lose those rows when imported.
    db.begin();
    for (const char* table : store::ALL_TABLES) {
      store::TableRows read = store::read_table(db, table);
      Json rows = Json::array();
      for (const auto& values : read.rows) {
        Json row = Json::object();
        for (size_t col = 0; col < read.columns.size(); ++col) {
          row[read.columns[col]] = to_json_value(values[col]);
        }
        rows.push_back(std::move(row));
      }
      doc[table] = std::move(rows);
    }
    db.commit();
  }
  doc["exported_at"] = common::format_date(today);
  return doc;
}

void reset_data(const store::StorePaths& paths, std::chrono::sys_seconds now) {
  back_up_before(paths, BackupReason::before_reset, "the reset", now);
  store::Db db = store::get_db(paths.db_path);
  db.begin();
  store::delete_all_rows(db);
  db.commit();
}

nlohmann::ordered_json parse_import_document(std::string_view text) {
  // Checked in one pass before parsing: the parser would build every level first, and its
  // callback form costs many times the plain parse on a large import.
  if (common::nests_deeper_than(text, MAX_DOCUMENT_DEPTH)) throw not_an_export();
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    throw unusable("it holds a number too large to store");
  } catch (const nlohmann::json::exception&) {
    // Not JSON, not UTF-8, or a number out of range: the reader's description names byte
    // offsets and its own error codes, which mean nothing to the person who chose the file.
    throw unusable("it is not the text of an export, or it was cut short");
  }
}

void import_document(const std::filesystem::path& db_path, const nlohmann::ordered_json& data) {
  if (!data.is_object() || !data.contains("accounts")) throw not_an_export();
  // A table member of another shape is outside the format; refuse it before anything changes.
  for (const char* table : store::ALL_TABLES) {
    auto it = data.find(table);
    if (it != data.end() && !it->is_array()) throw not_an_export();
  }

  // A failure part-way leaves the transaction open, and closing the connection rolls it back.
  store::Db db = store::get_db(db_path);
  db.begin();
  store::delete_all_rows(db);
  IdMap ids = import_accounts(db, data.at("accounts"));
  for (const char* table : store::ACCOUNT_CHILD_TABLES) {
    import_rows(db, table, member_or_empty(data, table), &ids);
  }
  for (const char* table : {"snapshots", "credit_scores", "contributions"}) {
    import_rows(db, table, member_or_empty(data, table), nullptr);
  }
  import_settings(db, member_or_empty(data, "settings"));
  db.commit();
}

void import_data(const store::StorePaths& paths, std::string_view text,
                 std::chrono::sys_seconds now) {
  const nlohmann::ordered_json document = parse_import_document(text);
  back_up_before(paths, BackupReason::before_import, "the import", now);
  import_document(paths.db_path, document);
}

}  // namespace portfolio
