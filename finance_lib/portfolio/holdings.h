// The holdings of investment accounts, kept by hand or read from a broker's CSV export. Only an
// investment account takes holdings (see accounts.h). Each operation opens its own connection
// to the store at `db_path`, checks what it names, writes in one transaction and commits; a
// refused request changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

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

// Reads a broker's CSV export (UTF-8 text) and adds its holdings to the investment account,
// all in one transaction; what was there stays. NotFound; Invalid for any other category,
// checked before the file is read. A file that yields nothing is no error: the result's
// messages say why.
csv_import::ParseResult import_holdings_csv(const std::filesystem::path& db_path,
                                            std::int64_t account_id, std::string_view csv_text);

// {"imported": count, "errors": messages, "matched_columns": {field: header}}.
nlohmann::ordered_json to_json(const csv_import::ParseResult& result);

namespace detail {
inline constexpr const char* HOLDING_NOT_FOUND = "holding not found";
inline constexpr const char* HOLDINGS_ONLY_FOR_INVESTMENT =
    "holdings can only be added to investment accounts";
inline constexpr const char* CSV_ONLY_FOR_INVESTMENT =
    "CSV import only applies to investment accounts";
}  // namespace detail

}  // namespace portfolio
