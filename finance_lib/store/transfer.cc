#include "finance_lib/store/transfer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"
#include "finance_lib/common/text.h"
#include "finance_lib/store/db.h"

namespace store {

namespace {

using Json = nlohmann::ordered_json;

// The account ids of the document mapped to the ids the accounts got here. JSON numbers compare
// by value, so an id written as 3 and one written as 3.0 are the same account.
using IdMap = std::map<Json, std::int64_t>;

// A member of the document's records and the table column it fills.
struct Column {
  std::string member;
  std::string column;  // as the schema spells it
  bool date = false;   // one of detail::DATE_COLUMNS
};

Json to_json_value(const Value& value) {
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

// Binds a JSON value as SQLite would store it; true and false become 1 and 0.
void bind_json(Stmt& stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      stmt.bind(index, nullptr);
      return;
    case Json::value_t::boolean:
      stmt.bind(index, value.get<bool>() ? 1 : 0);
      return;
    case Json::value_t::number_integer:
      stmt.bind(index, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw std::runtime_error("an integer in the document is too large to store");
      }
      stmt.bind(index, static_cast<std::int64_t>(u));
      return;
    }
    case Json::value_t::number_float:
      stmt.bind(index, value.get<double>());
      return;
    case Json::value_t::string:
      stmt.bind(index, value.get_ref<const std::string&>());
      return;
    default:
      throw std::runtime_error("a column value in the document is an object or a list");
  }
}

void bind_member(Stmt& stmt, int index, const Json& record, const std::string& member,
                 bool date = false) {
  auto it = record.find(member);
  if (it == record.end()) {
    stmt.bind(index, nullptr);
  } else if (date && it->is_string()) {
    stmt.bind(index, stored_date(it->get_ref<const std::string&>()));
  } else {
    bind_json(stmt, index, *it);
  }
}

bool is_date_column(std::string_view table, std::string_view column) {
  return std::any_of(std::begin(detail::DATE_COLUMNS), std::end(detail::DATE_COLUMNS),
                     [&](const auto& c) { return table == c.first && column == c.second; });
}

const Json& require_object(const Json& record, std::string_view table) {
  if (!record.is_object()) {
    throw std::runtime_error("a record of " + std::string(table) + " is not a JSON object");
  }
  return record;
}

// The columns named by the members of `first`, each checked against the table's own columns
// (ASCII case aside, as SQL compares names) so that only the schema's names reach a statement.
// `id` is never taken from a document, nor `account_id` of a child table, which comes from the
// id map instead.
std::vector<Column> columns_of(Db& db, std::string_view table, const Json& first,
                               bool account_child) {
  require_object(first, table);
  const std::vector<std::string> schema = table_columns(db, table);
  std::vector<Column> columns;
  for (const auto& item : first.items()) {
    const std::string& member = item.key();
    auto it = std::find_if(schema.begin(), schema.end(), [&](const std::string& c) {
      return common::equals_ignoring_ascii_case(c, member);
    });
    if (it == schema.end()) {
      throw std::runtime_error("table " + std::string(table) + " has no column named " + member);
    }
    if (*it == "id" || (account_child && *it == "account_id")) continue;
    // Two spellings of one column ("date" and "Date") would silently fill it once.
    bool repeated = std::any_of(columns.begin(), columns.end(),
                                [&](const Column& c) { return c.column == *it; });
    if (repeated) {
      throw std::runtime_error("table " + std::string(table) + " column " + *it +
                               " is named twice in the document");
    }
    columns.push_back({member, *it, is_date_column(table, *it)});
  }
  return columns;
}

std::string insert_sql(std::string_view table, const std::vector<std::string>& columns) {
  std::string sql = "INSERT INTO " + detail::quote_identifier(table);
  if (columns.empty()) return sql + " DEFAULT VALUES";
  std::string names, params;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      params += ", ";
    }
    names += detail::quote_identifier(columns[i]);
    params += "?" + std::to_string(i + 1);
  }
  return sql + " (" + names + ") VALUES (" + params + ")";
}

void delete_everything(Db& db) {
  for (const char* table : detail::ALL_TABLES) {
    db.exec("DELETE FROM " + detail::quote_identifier(table));
  }
}

IdMap import_accounts(Db& db, const Json& accounts) {
  std::vector<std::string> names(std::begin(detail::ACCOUNT_COLUMNS),
                                 std::end(detail::ACCOUNT_COLUMNS));
  Stmt insert(db, insert_sql("accounts", names));
  IdMap ids;
  for (const Json& record : accounts) {
    require_object(record, "accounts");
    for (size_t i = 0; i < names.size(); ++i) {
      bind_member(insert, static_cast<int>(i) + 1, record, names[i]);
    }
    insert.run();
    insert.reset();
    auto old_id = record.find("id");
    if (old_id == record.end()) throw MissingMemberError("id");
    ids.insert_or_assign(*old_id, db.last_insert_rowid());  // a later duplicate wins
  }
  return ids;
}

// Inserts the records of one table; with `ids`, each record goes to its account's new id and
// is skipped when its account is not known.
void import_rows(Db& db, std::string_view table, const Json& records, const IdMap* ids) {
  if (records.empty()) return;
  // The first record decides the columns for every record of the table.
  std::vector<Column> columns = columns_of(db, table, records.front(), ids != nullptr);
  std::vector<std::string> names;
  if (ids) names.push_back("account_id");
  for (const Column& c : columns) names.push_back(c.column);
  Stmt insert(db, insert_sql(table, names));
  for (const Json& record : records) {
    require_object(record, table);
    int index = 1;
    if (ids) {
      auto account = record.find("account_id");
      if (account == record.end()) continue;
      auto new_id = ids->find(*account);
      if (new_id == ids->end()) continue;
      insert.bind(index++, new_id->second);
    }
    for (const Column& c : columns) bind_member(insert, index++, record, c.member, c.date);
    insert.run();
    insert.reset();
  }
}

void import_settings(Db& db, const Json& settings) {
  Stmt insert(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  for (const Json& record : settings) {
    require_object(record, "settings");
    auto key = record.find("key");
    if (key == record.end()) throw MissingMemberError("key");
    bind_json(insert, 1, *key);
    bind_member(insert, 2, record, "value");
    insert.run();
    insert.reset();
  }
}

const Json& member_or_empty(const Json& data, const char* table) {
  static const Json empty = Json::array();
  auto it = data.find(table);
  return it == data.end() ? empty : *it;
}

}  // namespace

namespace detail {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace detail

nlohmann::ordered_json export_all_data(const std::filesystem::path& db_path,
                                       std::chrono::sys_days today) {
  Json doc = Json::object();
  {
    Db db = get_db(db_path);
    // One read transaction for the eight tables: a document whose child rows came from after an
    // import and whose accounts came from before it would lose those rows when imported.
    db.begin();
    for (const char* table : detail::ALL_TABLES) {
      Json rows = Json::array();
      Stmt stmt(db, "SELECT * FROM " + detail::quote_identifier(table) + " ORDER BY rowid");
      while (stmt.step()) {
        Json row = Json::object();
        for (int col = 0; col < stmt.column_count(); ++col) {
          row[stmt.column_name(col)] = to_json_value(stmt.column_value(col));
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

void reset_all_data(const std::filesystem::path& db_path) {
  Db db = get_db(db_path);
  db.begin();
  delete_everything(db);  // the accounts go first and take their child rows with them
  db.commit();
}

nlohmann::ordered_json parse_import_document(std::string_view text) {
  // Checked in one pass before parsing: the parser would build every level first, and its
  // callback form costs many times the plain parse on a large import.
  if (common::nests_deeper_than(text, MAX_DOCUMENT_DEPTH)) throw NotAnExportError();
  return Json::parse(text);
}

void import_all_data(const std::filesystem::path& db_path, const nlohmann::ordered_json& data) {
  if (!data.is_object() || !data.contains("accounts")) throw NotAnExportError();
  // A table member of another shape is outside the format; refuse it before anything changes.
  for (const char* table : detail::ALL_TABLES) {
    auto it = data.find(table);
    if (it != data.end() && !it->is_array()) throw NotAnExportError();
  }

  // A failure part-way leaves the transaction open, and closing the connection rolls it back.
  Db db = get_db(db_path);
  db.begin();
  delete_everything(db);
  IdMap ids = import_accounts(db, data.at("accounts"));
  for (const char* table : detail::ACCOUNT_CHILD_TABLES) {
    import_rows(db, table, member_or_empty(data, table), &ids);
  }
  for (const char* table : {"snapshots", "credit_scores", "contributions"}) {
    import_rows(db, table, member_or_empty(data, table), nullptr);
  }
  import_settings(db, member_or_empty(data, "settings"));
  db.commit();
}

}  // namespace store
