// The data file: the whole store as one JSON document for moving to another machine (export),
// such a document read back in place of everything stored (import), and a reset to an empty
// store. Only the database is touched; the PIN and marker files in the data directory are left
// alone. A document that cannot be imported is refused in words for the person who chose it
// ("That doesn't look like a Korvel export: a cash flow has no date."), never with the JSON
// reader's or SQLite's own text.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "finance_lib/common/refusal.h"
#include "finance_lib/store/db.h"

namespace portfolio {

// The deepest nesting of lists and objects an import document may have. An export is three
// levels deep (document, table, record); reading a document far deeper than that would copy
// its values recursively, one stack frame per level, so such a text is refused instead.
inline constexpr int MAX_DOCUMENT_DEPTH = 32;

// Every table in the order of `store::ALL_TABLES`, each a list of row records (every column,
// in the table's column order, values as stored) in ascending row id, then `exported_at`
// (today as YYYY-MM-DD). The tables are read in one transaction, so a write committed meanwhile
// shows in all of them or in none.
nlohmann::ordered_json export_data(const std::filesystem::path& db_path,
                                   std::chrono::sys_days today);

// Deletes every row of every table in one transaction, after a backup (backups.h) taken at
// `now`; refused when the backup cannot be taken. Id counters are kept, so later rows are
// numbered above every id given out before.
void reset_data(const store::StorePaths& paths, std::chrono::sys_seconds now);

// Parses the text of a document for import_document, member order kept. Refusal
// (unreadable_file) for text that is not JSON, a number too large, or lists or objects nested
// more than MAX_DOCUMENT_DEPTH deep, refused before any value is built.
nlohmann::ordered_json parse_import_document(std::string_view text);

// Replaces the whole store with the document's rows, in one transaction: on any failure the
// store is left exactly as it was. Every row gets a new id; rows of cashflows, valuations and
// holdings follow their account's new id, and those whose account is not in the document are
// skipped. Member names become columns only when they are columns of that table (compared
// without regard to ASCII case). A text in a date column (store::DATE_COLUMNS) that reads as a
// date is stored in full form. Every value written must read back as the routes would have
// written it: a date that is a calendar date (an empty buy_date aside), a finite number where a
// number belongs, a known category, liquid true, false or a number, and a breakdown that is the
// text of a JSON object of finite numbers; null is left to the schema. Refusal (unreadable_file)
// for a document that is not an export, holds such a value ("a cash flow's date (record 3) is
// not a date", the record counted from 1 in its table), or whose records the store refuses;
// StoreError for anything that is not the document's fault (a full disk, a busy database).
void import_document(const std::filesystem::path& db_path, const nlohmann::ordered_json& data);

// parse_import_document, a backup (backups.h) taken at `now`, then import_document: the text
// of an export in place of everything. Refused when the backup cannot be taken.
void import_data(const store::StorePaths& paths, std::string_view text,
                 std::chrono::sys_seconds now);

namespace detail {

inline constexpr const char* NOT_AN_EXPORT = "That doesn't look like a Korvel export.";

// The columns an imported account is created with.
inline constexpr const char* ACCOUNT_COLUMNS[] = {
    "name",  "category",      "ticker",          "benchmark_ticker",
    "notes", "interest_rate", "monthly_payment", "liquid"};

}  // namespace detail

}  // namespace portfolio
