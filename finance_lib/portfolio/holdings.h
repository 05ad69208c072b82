// The holdings of investment accounts, kept by hand; a broker's CSV export is read in by
// csv_import.h. Only an investment account takes holdings (see accounts.h). Each operation
// opens its own connection to the store at `db_path`, checks what it names, writes in one
// transaction and commits; a refused request changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "finance_lib/common/refusal.h"
#include "finance_lib/records/records.h"

namespace portfolio {

// Adds a holding (its id is not read) to an investment account. Refusal: not_found; invalid for any
// other category.
void add_holding(const std::filesystem::path& db_path, std::int64_t account_id,
                 const records::Holding& holding);

// Replaces all seven members of the holding (its id and account never change). Refusal: not_found.
void replace_holding(const std::filesystem::path& db_path, std::int64_t holding_id,
                     const records::Holding& holding);

// Deletes the holding; nothing to delete is no error.
void delete_holding(const std::filesystem::path& db_path, std::int64_t holding_id);

namespace detail {
inline constexpr const char* HOLDING_NOT_FOUND = "holding not found";
inline constexpr const char* HOLDINGS_ONLY_FOR_INVESTMENT =
    "holdings can only be added to investment accounts";
}  // namespace detail

}  // namespace portfolio
