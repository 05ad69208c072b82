// The holdings of investment accounts, kept by hand or read from a broker's CSV export. Only an
// investment account takes holdings (see accounts.h). Each operation opens its own connection
// to the store at `db_path`, checks what it names, writes in one transaction and commits; a
// refused request changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "finance_lib/csv_import/holdings_csv.h"
#include "finance_lib/portfolio/errors.h"
#include "finance_lib/store/holdings.h"

namespace portfolio {

// Adds a holding to an investment account. NotFound; Invalid for any other category.
void add_holding(const std::filesystem::path& db_path, std::int64_t account_id,
                 const store::HoldingFields& holding);

// Replaces all seven members of the holding (its account never changes). NotFound.
void replace_holding(const std::filesystem::path& db_path, std::int64_t holding_id,
                     const store::HoldingFields& holding);

// Deletes the holding; nothing to delete is no error.
void delete_holding(const std::filesystem::path& db_path, std::int64_t holding_id);

// Refuses a CSV file for the account unless it takes one: NotFound; Invalid for any category
// but investment. The upload and its preview both check with this, so a preview never promises
// what the upload refuses.
void require_csv_account(const std::filesystem::path& db_path, std::int64_t account_id);

// The most holdings one CSV file may add. A long account history (a million orders over ten
// thousand securities) fits; a table far beyond it would leave every later dashboard load
// valuing more holdings than it can carry.
inline constexpr std::size_t MAX_HOLDINGS_PER_UPLOAD = 10'000;
// The most messages one CSV file's result carries; past them a last message counts the rest.
inline constexpr std::size_t MAX_CSV_MESSAGES = 200;

// Reads a broker's CSV export (UTF-8 text) with the columns `chosen`, or with detected ones when
// there is no choice, and adds its holdings to the investment account, all in one transaction;
// what was there stays. NotFound; Invalid for any other category, checked before the file is
// read; csv_import::ColumnChoiceError for a choice the file cannot satisfy, nothing written. A
// file that yields nothing is no error: the result's messages say why. A file that yields more
// than MAX_HOLDINGS_PER_UPLOAD holdings is refused whole (Invalid, nothing written). Only the
// first MAX_CSV_MESSAGES messages are kept, then one that counts the rest.
csv_import::ParseResult import_holdings_csv(
    const std::filesystem::path& db_path, std::int64_t account_id, std::string_view csv_text,
    const std::optional<csv_import::ColumnMap>& chosen = std::nullopt);

// What import_holdings_csv would give for the same file and choice, writing nothing, with the
// file's header names as written for choosing columns when none were found.
struct CsvPreview {
  csv_import::ParseResult parsed;
  std::vector<std::string> columns;
};

// The same refusals as import_holdings_csv, in the same order.
CsvPreview preview_holdings_csv(const std::filesystem::path& db_path, std::int64_t account_id,
                                std::string_view csv_text,
                                const std::optional<csv_import::ColumnMap>& chosen = std::nullopt);

// {"imported": count, "errors": messages, "matched_columns": {field: header},
//  "readings": {"dates": "day_first" or "month_first", "decimal_comma": bool}}.
nlohmann::ordered_json to_json(const csv_import::ParseResult& result);

// {"holdings": [{symbol, name, avg_price, units, buy_date, current_value}], "errors",
//  "matched_columns", "readings", "columns": header names}.
nlohmann::ordered_json to_json(const CsvPreview& preview);

namespace detail {
inline constexpr const char* HOLDING_NOT_FOUND = "holding not found";
inline constexpr const char* HOLDINGS_ONLY_FOR_INVESTMENT =
    "holdings can only be added to investment accounts";
inline constexpr const char* CSV_ONLY_FOR_INVESTMENT =
    "CSV import only applies to investment accounts";
}  // namespace detail

}  // namespace portfolio
