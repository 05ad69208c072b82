// The PIN module's own helpers, reachable by its tests. Not for other modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "auth/pin.h"

namespace auth::detail {

// The 64 lower-case hex digits of HMAC-SHA256 over the bytes of `pin`, under the signing key.
// The caller trims. May create the key file, but while a record exists only for a record about
// to replace it (`for_new_record`): otherwise a missing or damaged key throws PinKeyUnusable.
// Throws std::runtime_error when the key cannot be made.
std::string _sign(const PinFiles& files, std::string_view pin, bool for_new_record = false);

// The number of characters (code points) in UTF-8 `text`; a stray byte counts as one.
size_t char_count(std::string_view text);

}  // namespace auth::detail
