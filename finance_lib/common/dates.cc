/*
 * Turns date text into whole days and back. Reading scans left to right with one position that the
 * helpers advance, then hands the three numbers to make_date, which decides whether the day
 * exists; the throwing reader wraps the optional one. Writing a moment splits it into day and time
 * and reuses the date writer for the first half.
 */
#include "finance_lib/common/dates.h"

#include <cstdio>

namespace common {

namespace {

// Reads between min_digits and max_digits ASCII digits at text[pos], advancing pos.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t count = 0;
  int value = 0;
  // Stopping at max_digits keeps value within an int and leaves a further digit for the caller to
  // trip on: "20245-01-01" reads year 2024, then the hyphen check meets the 5.
  while (pos < text.size() && count < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count < min_digits) return std::nullopt;
  return value;
}

bool read_hyphen(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '-') return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<std::chrono::sys_days> try_parse_date(std::string_view text) {
  std::size_t pos = 0;
  const auto year = read_number(text, pos, 4, 4);
  if (!year || !read_hyphen(text, pos)) return std::nullopt;
  const auto month = read_number(text, pos, 1, 2);
  if (!month || !read_hyphen(text, pos)) return std::nullopt;
  const auto day = read_number(text, pos, 1, 2);
  if (!day || pos != text.size()) return std::nullopt;
  return make_date(*year, *month, *day);
}

std::chrono::sys_days parse_date(std::string_view text) {
  if (auto date = try_parse_date(text)) return *date;
  // A long value is cut so the message stays one readable line.
  constexpr std::size_t MAX_SHOWN = 64;
  std::string shown(text.substr(0, MAX_SHOWN));
  if (text.size() > MAX_SHOWN) shown += "...";
  throw DateError("not a date in the form YYYY-MM-DD: \"" + shown + "\"");
}

std::optional<std::chrono::sys_days> make_date(int year, int month, int day) {
  // Year 0 is not a calendar year; the stored form starts at 0001.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Month lengths and leap years are settled here: 31 April passes the range checks above, and
  // without this test the conversion below would roll it into 1 May.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

std::string format_utc_time(std::int64_t seconds) {
  const std::chrono::sys_seconds moment{std::chrono::seconds{seconds}};
  // Rounding down rather than towards zero keeps moments before 1970 right: -1 second falls on day
  // -1 with 86399 seconds left, giving 1969-12-31T23:59:59Z.
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::hh_mm_ss time{moment - day};
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return format_date(day) + text;
}

std::string format_date(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace common
