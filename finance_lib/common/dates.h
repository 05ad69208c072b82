// Calendar dates as the store keeps them: "YYYY-MM-DD" text read into whole days, with no
// time of day and no time zone, which sorts chronologically as plain text. Reading is strict so
// that a damaged stored date stops a valuation instead of silently moving a cash flow. Today is
// always passed in by the caller, never read from the clock here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

// Thrown by parse_date; what() names the offending text.
struct DateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads "YYYY-MM-DD": a four-digit year (0001 to 9999), a month and a day of one or two digits
// each, hyphens between, nothing before or after, and a day that exists in the Gregorian
// calendar ("2024-3-5" is read, "2023-02-29" is not). Null on any other text; never throws.
std::optional<std::chrono::sys_days> try_parse_date(std::string_view text);

// As try_parse_date, but throws DateError naming the text when it is not such a date.
std::chrono::sys_days parse_date(std::string_view text);

// Writes the stored form "YYYY-MM-DD", zero-padded, which parse_date reads back.
std::string format_date(std::chrono::sys_days day);

// A moment, in seconds since 1970 UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::string format_utc_time(std::int64_t seconds);

// The day `year`-`month`-`day` when it exists in the Gregorian calendar and its year is one
// that the stored form can hold (1 to 9999); null otherwise, negative numbers included.
std::optional<std::chrono::sys_days> make_date(int year, int month, int day);

}  // namespace common
