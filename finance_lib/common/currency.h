// Currency codes: which three-letter codes name a currency in use, so an account or a holding
// never carries a code no rate can be had for.
#pragma once

#include <string_view>

namespace common {

// Whether `code` is an ISO 4217 code of a currency in circulation, in capitals ("GBP", "USD").
// Fund and precious-metal codes (XAU, XDR), the test code XTS and "no currency" XXX are not,
// nor is a listing's subunit such as "GBp".
bool is_currency_code(std::string_view code);

}  // namespace common
