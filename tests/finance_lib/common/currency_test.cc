/*
 * Checks that only exact three-letter codes in capitals for currencies in circulation pass, so GBX
 * for pence, XAU for gold and the withdrawn DEM are refused.
 */
#include "finance_lib/common/currency.h"

#include <gtest/gtest.h>

namespace {

TEST(CurrencyCode, InCirculationAndInCapitalsOnly) {
  for (const char* code : {"GBP", "USD", "EUR", "JPY", "CHF", "AED", "ZWG", "XCG"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(common::is_currency_code(code));
  }
  for (const char* code : {"", "gbp", "GBp", "GBX", "GB", "GBPX", " GBP", "XAU", "XXX", "XTS",
                           "ZZZ", "DEM"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(common::is_currency_code(code));
  }
}

}  // namespace
