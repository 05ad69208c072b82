// Calendar dates as the store keeps them: ISO text "YYYY-MM-DD", which sorts chronologically as
// plain text. Today is always passed in by the caller, never read from the clock here.
#pragma once

#include <chrono>
#include <string>

namespace store {

// The day as "YYYY-MM-DD" (years 0 to 9999).
std::string iso_date(std::chrono::sys_days day);

}  // namespace store
