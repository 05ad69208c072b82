// The dashboard's one request: the portfolio summary with forecasts of net worth at the user's
// own blended rate and at the market's, today's net-worth snapshot and the change since the
// previous one, the contribution figures and the display currency.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/http.h"

namespace app {

// A forecast at the user's own rate reaches at most this many times the track record behind it.
inline constexpr int TRACK_RECORD_MULTIPLE = 3;

// GET /api/summary: the 18-member dashboard record. Writes (or refreshes) today's snapshot
// before it reads the change since the last one. A stored date that does not parse fails the
// request before anything is written; a stored salary that is not a number fails it after.
void get_summary(const Call& call, httplib::Response& res);

namespace detail {
// xirr_track_years × TRACK_RECORD_MULTIPLE; null when there is no track record (null or 0).
std::optional<double> forecast_cap_years(std::optional<double> track_years);
// The forecast horizons within `cap`, in order; every horizon when the cap is null.
std::vector<int> personal_horizons(std::optional<double> cap);
// The setting "annual_salary" as a number: null for a missing, empty or blank value; otherwise
// a decimal number (sign, fraction and exponent allowed) with white space around it. Throws
// std::runtime_error naming the text when it is anything else or not finite.
std::optional<double> read_salary(const std::optional<std::string>& text);
}  // namespace detail

}  // namespace app
