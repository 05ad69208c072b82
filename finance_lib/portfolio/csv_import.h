// A broker's CSV export uploaded into an investment account, and its preview: the file's bytes
// decoded as text, the columns the user chose read, the account checked and the file read with
// csv_import, all on one connection; the upload adds the holdings in one transaction.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/common/refusal.h"
#include "finance_lib/csv_import/holdings_csv.h"
#include "finance_lib/store/db.h"

namespace portfolio {

// The most holdings one CSV file may add. A long account history (a million orders over ten
// thousand securities) fits; a table far beyond it would leave every later dashboard load
// valuing more holdings than it can carry.
inline constexpr std::size_t MAX_HOLDINGS_PER_UPLOAD = 10'000;
// The most messages one CSV file's result carries; past them a last message counts the rest.
inline constexpr std::size_t MAX_CSV_MESSAGES = 200;

// One upload as sent.
struct CsvUpload {
  std::int64_t account_id = 0;
  std::string_view file;  // the file's bytes: UTF-8 (a byte-order mark is dropped) or Latin-1
  // The columns the user chose: a JSON object of field to column name, where an empty name
  // means no choice. None: the columns are detected.
  std::optional<std::string_view> columns;
};

// Reads the file with the chosen columns, or with detected ones when there is no choice, and
// adds its holdings to the investment account, all in one transaction after a backup taken at
// `now` (backups.h; refused when it cannot be taken); what was there stays.
// Refusals, in the order checked, nothing written: not_found; invalid for any other category;
// column_choice (field "columns") for a choice that is not an object of names, or that the
// file cannot satisfy; unreadable_file (field "file") for a file that is not text; invalid
// for a file that yields more than MAX_HOLDINGS_PER_UPLOAD holdings. A file that yields
// nothing is no error: the result's messages say why. Only the first MAX_CSV_MESSAGES messages
// are kept, then one that counts the rest.
csv_import::ParseResult import_holdings_csv(const store::StorePaths& paths,
                                            const CsvUpload& upload, std::chrono::sys_seconds now);

// What import_holdings_csv would give for the same file and choice, writing nothing, with the
// file's header names as written for choosing columns when none were found.
struct CsvPreview {
  csv_import::ParseResult parsed;
  std::vector<std::string> columns;
};

// The same refusals as import_holdings_csv, in the same order, so a preview never promises
// what the upload refuses.
CsvPreview preview_holdings_csv(const std::filesystem::path& db_path, const CsvUpload& upload);

// {"imported": count, "errors": messages, "matched_columns": {field: header},
//  "readings": {"dates": "day_first" or "month_first", "decimal_comma": bool}}.
nlohmann::ordered_json to_json(const csv_import::ParseResult& result);

// {"holdings": [{symbol, name, avg_price, units, buy_date, current_value}], "errors",
//  "matched_columns", "readings", "columns": header names}.
nlohmann::ordered_json to_json(const CsvPreview& preview);

namespace detail {

inline constexpr const char* CSV_ONLY_FOR_INVESTMENT =
    "CSV import only applies to investment accounts";
inline constexpr const char* BAD_COLUMN_CHOICE =
    "columns must be a JSON object of field names to column names";
// The refusal of an upload that is not text.
inline constexpr const char* NOT_TEXT =
    "This file is not text, so it is not a CSV export. Choose the CSV file your broker gave you.";

// The uploaded bytes as UTF-8 text: the bytes themselves without a leading byte-order mark
// when they are valid UTF-8, otherwise the whole file read as Latin-1, written to `storage`.
std::string_view decode_upload(std::string_view bytes, std::string& storage);

// Whether the upload's first 4 KiB read as text: no NUL byte, and no more than one byte in
// twenty a control character other than tab, line feed, carriage return and form feed.
bool looks_like_text(std::string_view bytes);

}  // namespace detail

}  // namespace portfolio
