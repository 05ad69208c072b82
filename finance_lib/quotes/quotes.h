// Market figures as plain values, between the layer that looks them up and the one that values
// with them: what a set of rows needs (`Needs`, which valuation plans) and what the lookups
// gave (`Quotes`, which the market layer fills within a load's budget). Nothing here looks
// anything up; valuation includes this header and no market header.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

namespace quotes {

// The span of the trailing return valuation uses, in years.
inline constexpr int RETURN_YEARS = 5;
// The span of the index growth a house is compared with, in years.
inline constexpr int HPI_CAGR_YEARS = 10;

// Compound annual return over the history actually available.
struct TrailingReturn {
  double rate = 0.0;   // fraction per year, within [-0.99, 5.0]
  double years = 0.0;  // span used, rounded to one decimal place

  friend bool operator==(const TrailingReturn&, const TrailingReturn&) = default;
};

// The latest published month of the UK House Price Index.
struct HpiLatest {
  std::string date;  // the month as the service names it, normally YYYY-MM
  double average_price = 0.0;
  double index = 0.0;
  double annual_change_pct = 0.0;  // a fraction despite the name: 0.025 for a 2.5 % rise

  friend bool operator==(const HpiLatest&, const HpiLatest&) = default;
};

// One month of the index.
struct HpiMonth {
  double index = 0.0;
  double average_price = 0.0;

  friend bool operator==(const HpiMonth&, const HpiMonth&) = default;
};

// Compound annual growth of the index up to the latest month.
struct HpiCagr {
  double rate = 0.0;  // fraction per year
  int years = 0;      // the span asked for, not the measured one

  friend bool operator==(const HpiCagr&, const HpiCagr&) = default;
};

// One unit's price with the currency it is quoted in.
struct ListedPrice {
  double value = 0.0;  // main currency units: pence listings divided by 100
  // The listing's currency code as the service reports it, except that pence ("GBp", "GBX")
  // read "GBP" since the value is already in pounds; nothing when the service gives no code.
  std::optional<std::string> currency;
  // When the price stood, in seconds since 1970 UTC: the service's time of the last trade,
  // else the moment it was fetched; nothing when not known.
  std::optional<std::int64_t> as_of;

  friend bool operator==(const ListedPrice&, const ListedPrice&) = default;
};

// What one symbol, as stored, needs besides its price now.
struct SymbolNeeds {
  // A pension's benchmark: its trailing return is wanted even without a price. Any other
  // symbol's is wanted only when its price is neither null nor 0.
  bool benchmark = false;
  std::set<std::chrono::sys_days> days;  // its close near each of these days

  friend bool operator==(const SymbolNeeds&, const SymbolNeeds&) = default;
};

// Everything valuing a set of rows will read.
struct Needs {
  std::map<std::string, SymbolNeeds> symbols;  // each one's price now; never an empty symbol
  bool house_index = false;                    // the latest month and the HPI_CAGR_YEARS growth
  std::set<std::string> hpi_months;            // months of the index, "YYYY-MM"
  // With conversion on: the display currency, into which the rate from each priced listing's
  // own currency is wanted.
  std::optional<std::string> convert_into;
  // Currency pairs (from, to), never of one code: each one's rate now, and its rate on each of
  // the days named (the close on or before the day).
  std::map<std::pair<std::string, std::string>, std::set<std::chrono::sys_days>> rates;

  friend bool operator==(const Needs&, const Needs&) = default;
};

// What the lookups gave. A key that is absent reads as a failed lookup (null), exactly like a
// key whose value is null.
struct Quotes {
  std::map<std::string, std::optional<ListedPrice>> prices;      // by symbol as stored
  std::map<std::string, std::optional<TrailingReturn>> returns;  // over RETURN_YEARS
  // A close near a day, in main currency units (see `market::get_price_on`).
  std::map<std::pair<std::string, std::chrono::sys_days>, std::optional<double>> prices_on;
  // (from, to): units of `to` one unit of `from` buys.
  std::map<std::pair<std::string, std::string>, std::optional<double>> rates;
  // (from, to, day): the rate on or before that day.
  std::map<std::tuple<std::string, std::string, std::chrono::sys_days>, std::optional<double>>
      rates_on;
  std::optional<HpiLatest> hpi_latest;
  std::optional<HpiCagr> hpi_cagr;                            // over HPI_CAGR_YEARS
  std::map<std::string, std::optional<HpiMonth>> hpi_months;  // by "YYYY-MM"

  friend bool operator==(const Quotes&, const Quotes&) = default;
};

// The figures of `q`, null when absent.
std::optional<ListedPrice> price(const Quotes& q, const std::string& symbol);
// The latest `as_of` among the prices of `q` that are neither null nor 0; null without one.
std::optional<std::int64_t> latest_price_time(const Quotes& q);
std::optional<TrailingReturn> trailing_return(const Quotes& q, const std::string& symbol);
std::optional<double> price_on(const Quotes& q, const std::string& symbol,
                               std::chrono::sys_days day);
std::optional<double> rate(const Quotes& q, const std::string& from, const std::string& to);
// The rate on or before `day`; 1 when the codes are equal and not empty.
std::optional<double> rate_on(const Quotes& q, const std::string& from, const std::string& to,
                              std::chrono::sys_days day);
std::optional<HpiMonth> hpi_month(const Quotes& q, const std::string& month);

nlohmann::ordered_json to_json(const TrailingReturn& r);
nlohmann::ordered_json to_json(const HpiLatest& h);
nlohmann::ordered_json to_json(const HpiMonth& h);
nlohmann::ordered_json to_json(const HpiCagr& h);

}  // namespace quotes
