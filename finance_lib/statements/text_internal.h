// What the statement readers share: character sets, and numbers and dates as statements write
// them. Not for other modules.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace statements::detail {

// `bytes` as UTF-8: Windows-1252 (which Latin-1 files also read as, bar its unused controls)
// turned to UTF-8, or UTF-8 checked. Null when UTF-8 text is not well formed.
std::string from_windows_1252(std::string_view bytes);
std::optional<std::string> checked_utf8(std::string_view bytes);

// `text` without a leading UTF-8 byte-order mark.
std::string_view without_bom(std::string_view text);

// An amount as statements write it: an optional sign, digits with at most one decimal point
// or, when there is no point, one decimal comma; thousands separators (a comma before a
// point) and spaces dropped. Null for anything else, or a number that is not finite.
std::optional<double> read_amount(std::string_view text);

}  // namespace statements::detail
