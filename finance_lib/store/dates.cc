/*
 * Converts a day count to a calendar date and prints it zero-padded, so 5 March 2024 gives
 * "2024-03-05".
 */
#include "finance_lib/store/dates.h"

#include <cstdio>

namespace store {

std::string iso_date(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace store
