// Whole-store operations for moving to another machine or starting over: export every row of
// the eight tables as one JSON document, import such a document in place of everything stored,
// and reset to an empty store. Only the database is touched; the PIN and marker files in the
// data directory are left alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace store {

// The document given to import is not an export; what() is the message the user sees.
struct NotAnExportError : std::runtime_error {
  NotAnExportError() : std::runtime_error("That doesn't look like a Korvel export.") {}
};

// A record lacks a member the import cannot do without; what() is the member's name in single
// quotes ('id').
struct MissingMemberError : std::runtime_error {
  explicit MissingMemberError(const std::string& member) : std::runtime_error("'" + member + "'") {}
};

// The deepest nesting of lists and objects an import document may have. An export is three
// levels deep (document, table, record); reading a document far deeper than that would copy
// its values recursively, one stack frame per level, so such a text is refused instead.
inline constexpr int MAX_DOCUMENT_DEPTH = 32;

// Parses the text of a document for import_all_data, member order kept. Throws
// nlohmann::json::exception (what() is the reader's description) for text that is not JSON,
// and NotAnExportError for lists or objects nested more than MAX_DOCUMENT_DEPTH deep, refused
// before any value is built.
nlohmann::ordered_json parse_import_document(std::string_view text);

// Every table in the order of `detail::ALL_TABLES`, each a list of row records (every column,
// in the table's column order, values as stored) in ascending row id, then `exported_at`
// (today as YYYY-MM-DD). The tables are read in one transaction, so a write committed meanwhile
// shows in all of them or in none.
nlohmann::ordered_json export_all_data(const std::filesystem::path& db_path,
                                       std::chrono::sys_days today);

// Deletes every row of every table in one transaction. Id counters are kept, so later rows
// are numbered above every id given out before.
void reset_all_data(const std::filesystem::path& db_path);

// Replaces the whole store with the document's rows, in one transaction: on any failure the
// store is left exactly as it was. Every row gets a new id; rows of cashflows, valuations and
// holdings follow their account's new id, and those whose account is not in the document are
// skipped. Member names become columns only when they are columns of that table (compared
// without regard to ASCII case); values are always bound, never written into SQL. A text in a
// date column (detail::DATE_COLUMNS) that reads as a date is stored in full form.
// Throws NotAnExportError (not an object, no `accounts`, or a table member that is not a list;
// nothing touched), MissingMemberError (an account without `id`, a setting without `key`), and
// StoreError or std::runtime_error for anything else (a record that is not an object, a column
// the table lacks, a value the table refuses).
void import_all_data(const std::filesystem::path& db_path, const nlohmann::ordered_json& data);

namespace detail {

// The tables in export order, which is also the order of the deletes in reset and import.
inline constexpr const char* ALL_TABLES[] = {"accounts", "cashflows",    "valuations",
                                             "holdings", "snapshots",    "credit_scores",
                                             "settings", "contributions"};
// Tables whose rows belong to an account through account_id.
inline constexpr const char* ACCOUNT_CHILD_TABLES[] = {"cashflows", "valuations", "holdings"};
// The columns that hold dates, as (table, column): their imported text is stored as
// stored_date writes it.
inline constexpr std::pair<const char*, const char*> DATE_COLUMNS[] = {{"cashflows", "date"},
                                                                       {"valuations", "date"},
                                                                       {"holdings", "buy_date"},
                                                                       {"snapshots", "date"},
                                                                       {"credit_scores", "date"}};
// The columns an imported account is created with.
inline constexpr const char* ACCOUNT_COLUMNS[] = {
    "name",  "category",      "ticker",          "benchmark_ticker",
    "notes", "interest_rate", "monthly_payment", "liquid"};

// An SQL identifier in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name);

}  // namespace detail

}  // namespace store
