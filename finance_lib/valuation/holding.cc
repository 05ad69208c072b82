/*
 * Turns one stored position into the figures shown for it, in steps that feed each other: the
 * price, then the value, then the gain, the rates and the forecast. compute_holding takes the
 * price as quoted or, with conversion on, through converted_price, which fills in the listing on
 * the way. The gain, the personal rate and the forecast all start from whichever value source was
 * chosen, so that choice has to come before them.
 */
#include "finance_lib/valuation/holding.h"

#include <cmath>
#include <vector>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/json_util.h"

namespace valuation {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// The live price in the display currency, recording in `listing` what was listed and the rate.
std::optional<double> converted_price(const std::optional<std::string>& symbol,
                                      const quotes::Quotes& q, const Conversion& conversion,
                                      ComputedHolding::Listing& listing) {
  if (!has_text(symbol)) return std::nullopt;
  auto listed = quotes::price(q, *symbol);
  if (!listed) return std::nullopt;
  // Recorded before the rate is looked up, so a price that cannot be converted still shows as it
  // was listed.
  listing.currency = listed->currency;
  listing.price = listed->value;
  const std::string& from = listed->currency.value_or(conversion.display_currency);
  // Zero is the same in any currency, so it needs no rate; fx_rate stays null here, as it does for
  // a price already in the display currency.
  if (listed->value == 0.0 || from == conversion.display_currency) return listed->value;
  auto rate = quotes::rate(q, from, conversion.display_currency);
  // Counting a foreign price as the display currency's would be wrong by the rate; no price
  // at all falls back to the hand-entered value or the cost.
  if (!rate) return std::nullopt;
  listing.fx_rate = rate;
  return listed->value * *rate;
}

}  // namespace

namespace detail {

std::chrono::sys_days read_stored_date(const std::string& text, const std::string& what) {
  try {
    return common::parse_date(text);
  } catch (const common::DateError& e) {
    throw ValuationError(what + ": " + e.what());
  }
}

std::optional<double> finite_or_null(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace detail

ComputedHolding compute_holding(const records::Holding& h, const quotes::Quotes& quotes,
                                std::chrono::sys_days today, const Conversion& conversion) {
  ComputedHolding out;
  out.id = h.id;
  out.symbol = h.symbol;
  out.name = h.name;
  out.avg_price = h.avg_price;
  out.units = h.units;
  out.buy_date = h.buy_date;
  out.manual_growth_rate = h.manual_growth_rate;
  out.cost_basis = h.avg_price * h.units;

  // The price is asked for whatever the value source, so a manual value still shows it.
  std::optional<double> price;
  if (conversion.enabled) {
    out.listing.emplace();
    price = converted_price(h.symbol, quotes, conversion, *out.listing);
  } else if (has_text(h.symbol)) {
    if (auto listed = quotes::price(quotes, *h.symbol)) price = listed->value;
  }
  out.current_price = price;
  // True only when the symbol has text, since both branches above check that before setting a
  // price; the dereference of h.symbol further down relies on it.
  const bool priced = price && *price != 0.0;

  // Presence decides, not size: a manual value of 0 is kept as 0 and shows the whole cost as a
  // loss.
  if (h.current_value) {
    out.current_value = *h.current_value;
    out.value_source = "manual";
  } else if (priced) {
    out.current_value = *price * h.units;
    out.value_source = "live_price";
  } else {
    out.current_value = out.cost_basis;
    out.value_source = "cost_basis";
  }

  out.gain = out.current_value - out.cost_basis;
  // A cost of 200 now worth 250 gives 0.25. A tiny cost can push the quotient out of double range,
  // which becomes null.
  if (out.cost_basis != 0.0) out.gain_pct = detail::finite_or_null(out.gain / out.cost_basis);

  if (has_text(h.buy_date)) {
    // The quiet parse comes first so the error label is built only on failure; read_stored_date
    // then parses the text again to throw with the record's name.
    auto bought = common::try_parse_date(*h.buy_date);
    if (!bought) {
      bought =
          detail::read_stored_date(*h.buy_date, "holding " + std::to_string(h.id) + " buy_date");
    }
    // Money paid in is negative and today's value closes the series as if the holding were sold.
    out.personal_rate = xirr({{*bought, -out.cost_basis}, {today, out.current_value}});
  }

  // Without a live price the trailing return is not read at all.
  if (priced) {
    if (auto trailing = quotes::trailing_return(quotes, *h.symbol)) {
      out.market_rate = trailing->rate;
      out.market_rate_years = trailing->years;
    }
  }
  // The manual rate also serves holdings without a live price. market_rate_years stays null, which
  // tells it apart from a trailing return.
  if (!out.market_rate && h.manual_growth_rate) out.market_rate = h.manual_growth_rate;

  out.forecast = forecast(out.current_value, out.market_rate);
  return out;
}

nlohmann::ordered_json to_json(const ComputedHolding& h) {
  nlohmann::ordered_json j;
  j["id"] = h.id;
  j["symbol"] = common::nullable(h.symbol);
  j["name"] = common::nullable(h.name);
  j["avg_price"] = h.avg_price;
  j["units"] = h.units;
  j["buy_date"] = common::nullable(h.buy_date);
  j["current_price"] = common::nullable(h.current_price);
  j["current_value"] = h.current_value;
  j["value_source"] = h.value_source;
  j["cost_basis"] = h.cost_basis;
  j["gain"] = h.gain;
  j["gain_pct"] = common::nullable(h.gain_pct);
  j["personal_rate"] = common::nullable(h.personal_rate);
  j["market_rate"] = common::nullable(h.market_rate);
  j["market_rate_years"] = common::nullable(h.market_rate_years);
  j["manual_growth_rate"] = common::nullable(h.manual_growth_rate);
  j["forecast"] = to_json(h.forecast);
  // The three listing keys are left out altogether, not written as null, when conversion is off.
  if (h.listing) {
    j["listing_currency"] = common::nullable(h.listing->currency);
    j["listing_price"] = common::nullable(h.listing->price);
    j["fx_rate"] = common::nullable(h.listing->fx_rate);
  }
  return j;
}

}  // namespace valuation
