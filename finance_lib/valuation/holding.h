// Valuation of one position of an investment account: what it is worth now and where that
// figure came from, its gain over cost, the annual rate the user earned on it, the rate the
// market would expect of it, and its projection over the standard horizons. Reads nothing from
// the store and asks nothing of the market: its live price and trailing return come in the
// quotes it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "finance_lib/quotes/quotes.h"
#include "finance_lib/records/records.h"
#include "finance_lib/valuation/xirr.h"

namespace valuation {

// A stored value cannot be valued (in practice a date that does not parse). what() names the
// record and the offending text; nothing catches it on the way to the request's 500.
struct ValuationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether live prices quoted in another currency are converted, and into which. Off, every
// price is taken as it is quoted (pence already made pounds), whatever its currency.
struct Conversion {
  bool enabled = false;
  std::string display_currency = "GBP";  // what the user's own figures are in
};

// What the dashboard shows for a holding. Field names are the JSON keys.
struct ComputedHolding {
  std::int64_t id = 0;
  std::optional<std::string> symbol;
  std::optional<std::string> name;
  double avg_price = 0.0;
  double units = 0.0;
  std::optional<std::string> buy_date;  // unchanged from the row
  std::optional<double> current_price;  // the live price, or null
  double current_value = 0.0;
  std::string value_source;                  // "manual", "live_price" or "cost_basis"
  double cost_basis = 0.0;                   // avg_price × units
  double gain = 0.0;                         // current_value − cost_basis
  std::optional<double> gain_pct;            // gain ÷ cost_basis; null when the cost is 0
  std::optional<double> personal_rate;       // money-weighted rate since buy_date
  std::optional<double> market_rate;         // trailing return, else the manual growth rate
  std::optional<double> market_rate_years;   // span behind a trailing return; else null
  std::optional<double> manual_growth_rate;  // echoed even when unused
  ForecastMap forecast;                      // current_value at market_rate; empty without one
  // With conversion on only (else none): the live price as listed, before conversion.
  struct Listing {
    std::optional<std::string> currency;  // pence read as "GBP"; null: taken as the display's
    std::optional<double> price;          // null without a live price
    std::optional<double> fx_rate;        // display units per listing unit; null when not converted
  };
  std::optional<Listing> listing;
};

// Values `h` on `today` from `quotes`. Reads a live price only for a non-empty symbol, and the
// RETURN_YEARS trailing return only when that price is neither null nor 0. With conversion
// on, a price listed in another currency than the display's is converted at the quoted rate;
// without a rate the holding is valued as if it had no price, never in the listing's currency.
// The trailing return is a ratio and is never converted. Throws ValuationError when a
// non-empty buy_date is not a date.
ComputedHolding compute_holding(const records::Holding& h, const quotes::Quotes& quotes,
                                std::chrono::sys_days today, const Conversion& conversion = {});

// The 17 members in the order the API promises; with conversion on, then "listing_currency",
// "listing_price" and "fx_rate".
nlohmann::ordered_json to_json(const ComputedHolding& h);

namespace detail {
// The stored date `text`, or ValuationError naming `what` (the record) and the text.
std::chrono::sys_days read_stored_date(const std::string& text, const std::string& what);
// `value` when it is finite, else null: for figures that may be null in a response.
std::optional<double> finite_or_null(double value);
}  // namespace detail

}  // namespace valuation
