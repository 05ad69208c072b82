#include "finance_lib/csv_import/ledger_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "finance_lib/common/text.h"
#include "finance_lib/csv_import/cells_internal.h"
#include "finance_lib/csv_import/readings_internal.h"

namespace csv_import {

namespace {

constexpr std::string_view DIRECTION_NAMES[] = {"buy_sell", "direction", "side"};
constexpr std::string_view DIRECTION_FALLBACK_NAMES[] = {"action", "order_type", "transaction_type",
                                                         "type"};
constexpr std::string_view TICKER_NAMES[] = {"instrument", "symbol", "ticker"};
constexpr std::string_view TITLE_NAMES[] = {"company", "description", "name", "security", "title"};
constexpr std::string_view QUANTITY_NAMES[] = {"no_of_shares", "number_of_shares", "qty",
                                               "quantity",     "shares",           "units"};
constexpr std::string_view DATE_NAMES[] = {"date", "execution_date", "order_date",
                                           "time", "timestamp",      "trade_date"};
// Brokers that trade in several currencies also give the price in the account's currency,
// which is the one the holdings are kept in; such a column wins over a plain price column.
constexpr std::string_view ACCOUNT_PRICE_PARTS[] = {
    "price_per_share_in_account_currency", "price_in_account_currency", "account_currency_price"};
constexpr std::string_view PRICE_NAMES[] = {"avg_price", "execution_price", "fill_price",
                                            "price",     "price_per_share", "price_share"};
constexpr std::string_view ROW_TYPE_NAMES[] = {"action", "category", "transaction_type", "type"};
constexpr std::string_view DIVIDEND_QUANTITY_PART = "dividend_eligible_quantity";

// Ledgers of trades in several currencies give each price in its own currency, with the rate
// into the account's currency. An "Exchange rate" is written as units of the price's currency
// per unit of the account's (1.27 for dollars in a sterling account); a rate "to base" the other
// way round. A row's total in the account's currency, where there is one, settles which.
constexpr std::string_view PRICE_CURRENCY_NAMES[] = {"currency_price_share", "price_currency",
                                                     "currencyprimary", "currency_primary"};
constexpr std::string_view RATE_DIVIDING_NAMES[] = {"exchange_rate", "fx_rate"};
constexpr std::string_view RATE_MULTIPLYING_NAMES[] = {"fxratetobase", "fx_rate_to_base"};
constexpr std::string_view TOTAL_NAMES[] = {"total"};
constexpr std::string_view TOTAL_CURRENCY_NAMES[] = {"currency_total"};

// Names some brokers give these columns, tried only when none of the names above is found, so
// that a file with one of those columns reads as it always has.
constexpr std::string_view DIRECTION_LAST_NAMES[] = {"trans_code"};
constexpr std::string_view DATE_FALLBACK_NAMES[] = {"activity_date", "run_date", "tradedate",
                                                    "transaction_date"};
constexpr std::string_view PRICE_FALLBACK_NAMES[] = {"t_price", "tradeprice"};
// A list of executed orders with no direction column at all (sells written as negative
// quantities) is told from a holdings table by its order reference; such lists often name the
// security by ISIN and product name only.
constexpr std::string_view ORDER_REFERENCE_NAMES[] = {"order_id"};
constexpr std::string_view SIGNED_TICKER_NAMES[] = {"isin", "symbol_isin"};
constexpr std::string_view SIGNED_TITLE_NAMES[] = {"product"};

// Action texts that spell a trade out together with the security's name ("YOU BOUGHT VANGUARD
// DIVIDEND APPRECIATION ETF (VIG)"), and shares bought with a dividend. They are recognised by
// how the text starts, before looking for words anywhere in it, since the name may hold any word.
constexpr std::string_view BUY_PREFIXES[] = {"YOU BOUGHT", "REINVESTMENT", "REINVEST SHARES"};
constexpr std::string_view SELL_PREFIXES[] = {"YOU SOLD"};

// Positions at or below this many units count as sold out.
constexpr double SOLD_OUT_UNITS = 0.0001;
// Dividend and order figures further apart than this fraction mean a missed split.
constexpr double SPLIT_TOLERANCE = 0.02;

template <size_t N>
bool is_among(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

template <size_t N>
bool starts_with_any(std::string_view text, const std::string_view (&prefixes)[N]) {
  return std::any_of(std::begin(prefixes), std::end(prefixes), [&](std::string_view prefix) {
    return common::equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
  });
}

template <size_t N>
bool contains_any(std::string_view name, const std::string_view (&parts)[N]) {
  return std::any_of(std::begin(parts), std::end(parts),
                     [&](std::string_view part) { return name.find(part) != name.npos; });
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

// A three-letter currency code, upper-cased, with pence listings ("GBp", "GBX") as "GBX";
// null for a cell that is no such code.
std::optional<std::string> currency_code(std::optional<std::string_view> cell) {
  if (!cell) return std::nullopt;
  std::string_view code = common::trim_white_space(*cell, common::WhiteSpace::unicode);
  if (code.size() != 3) return std::nullopt;
  for (char ch : code) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return std::nullopt;
  }
  std::string upper = upper_case(code);
  return upper == "GBP" && code != "GBP" ? "GBX" : upper;
}

std::optional<size_t> first_column(const std::vector<std::string>& normalised,
                                   const std::function<bool(std::string_view)>& wanted) {
  for (size_t i = 0; i < normalised.size(); ++i) {
    if (wanted(normalised[i])) return i;
  }
  return std::nullopt;
}

// Dates as numbers that order like their "YYYY-MM-DD" text; 0 stands for no date, which
// orders like the empty text: before every date.
using DateKey = std::int32_t;

DateKey date_key(const std::optional<std::string>& date) {
  if (!date) return 0;
  auto number = [&](size_t at, size_t len) {
    DateKey v = 0;
    for (size_t k = at; k < at + len; ++k) v = v * 10 + ((*date)[k] - '0');
    return v;
  };
  return number(0, 4) * 10000 + number(5, 2) * 100 + number(8, 2);
}

std::string date_text(DateKey key) {
  std::string out = "0000-00-00";
  int y = key / 10000, m = key / 100 % 100, d = key % 100;
  for (int k = 3; k >= 0; --k, y /= 10)
    out[static_cast<size_t>(k)] = static_cast<char>('0' + y % 10);
  out[5] = static_cast<char>('0' + m / 10);
  out[6] = static_cast<char>('0' + m % 10);
  out[8] = static_cast<char>('0' + d / 10);
  out[9] = static_cast<char>('0' + d % 10);
  return out;
}

// Fixed-point with four decimals ("15.0000"), whatever the process locale.
std::string fixed4(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

struct Trade {
  double qty;
  double price;
  size_t ticker;  // index into `Netting::tickers`
  DateKey date;
  bool buy;
};

struct DividendRecord {
  DateKey date;
  double quantity;
};

struct TickerState {
  size_t trade_count = 0;
  // The last non-empty title in date order: the latest-dated one, and on equal dates the one
  // from the later row, which is where a stable sort by date leaves it.
  std::optional<DateKey> title_date;
  std::string title;
  std::optional<DividendRecord> dividend;
  // Orders whose price could not be converted into the display currency, and its currency.
  size_t unconverted = 0;
  std::string unconverted_currency;
};

// Tickers numbered in order of first appearance, found by open addressing over a power-of-two
// table. Their texts are kept back to back, so a lookup touches little memory even when a
// ledger has thousands of tickers.
struct TickerIndex {
  struct Slot {
    size_t hash = 0;
    size_t number = 0;  // the ticker's number + 1; 0 when the slot is free
  };
  std::vector<Slot> slots = std::vector<Slot>(1024);
  std::string texts;
  std::vector<size_t> ends{0};  // ticker i's text is texts[ends[i], ends[i + 1])
};

std::string_view ticker_text(const TickerIndex& index, size_t number) {
  return std::string_view(index.texts)
      .substr(index.ends[number], index.ends[number + 1] - index.ends[number]);
}

// The ticker's number, and whether it was just added.
std::pair<size_t, bool> find_or_add(TickerIndex& index, std::string_view ticker) {
  const size_t hash = std::hash<std::string_view>{}(ticker);
  size_t mask = index.slots.size() - 1;
  size_t k = hash & mask;
  for (; index.slots[k].number != 0; k = (k + 1) & mask) {
    const TickerIndex::Slot& slot = index.slots[k];
    if (slot.hash == hash && ticker_text(index, slot.number - 1) == ticker) {
      return {slot.number - 1, false};
    }
  }
  index.texts.append(ticker);
  index.ends.push_back(index.texts.size());
  const size_t count = index.ends.size() - 1;
  index.slots[k] = {hash, count};
  if (count * 2 > index.slots.size()) {  // kept at most half full
    std::vector<TickerIndex::Slot> old(index.slots.size() * 2);
    old.swap(index.slots);
    mask = index.slots.size() - 1;
    for (const TickerIndex::Slot& slot : old) {
      if (slot.number == 0) continue;
      size_t j = slot.hash & mask;
      while (index.slots[j].number != 0) j = (j + 1) & mask;
      index.slots[j] = slot;
    }
  }
  return {count - 1, true};
}

// Which column of a record holds each ledger key; null when the key has none.
struct LedgerColumns {
  std::optional<size_t> ticker, row_type, direction, quantity, price, date, title,
      dividend_quantity;
  // No column of its own: the dividend row's quantity is the order quantity's column, where
  // cash-only rows write 0.
  bool dividend_from_quantity = false;
  // Prices in other currencies are converted into `convert_to` (upper case) when it is set.
  std::optional<std::string> convert_to;
  std::optional<size_t> price_currency, rate, total, total_currency;
  bool rate_multiplies = false;  // a rate "to base": the account's currency per unit of the price's
};

// The columns giving each trade's price currency, exchange rate and total, found by name. A
// column with no name right after the price (or the total) holds its currency, as some brokers
// write it; its cells are only taken when they read as a currency code.
void add_currency_columns(LedgerColumns& c, const std::vector<std::string>& fieldnames,
                          const std::vector<size_t>& field_columns, const ColumnMap& colmap,
                          const PriceConversion& conversion) {
  const std::string* price_name = find_column(colmap, "price");
  // A price already in the account's currency needs no rate.
  if (price_name && contains_any(_norm_header(*price_name), ACCOUNT_PRICE_PARTS)) return;
  std::vector<std::string> norm;
  for (const auto& name : fieldnames) norm.push_back(_norm_header(name));
  auto named = [&](const auto& names) -> std::optional<size_t> {
    auto at = first_column(norm, [&](std::string_view n) { return is_among(n, names); });
    if (!at) return std::nullopt;
    return field_columns[*at];
  };
  auto unnamed_after = [&](std::optional<size_t> column) -> std::optional<size_t> {
    if (!column) return std::nullopt;
    for (size_t i = 0; i < fieldnames.size(); ++i) {
      if (field_columns[i] == *column + 1 && !norm[i].empty()) return std::nullopt;
    }
    return *column + 1;
  };
  c.convert_to = upper_case(conversion.currency);
  c.price_currency = named(PRICE_CURRENCY_NAMES);
  if (!c.price_currency) c.price_currency = unnamed_after(c.price);
  c.rate = named(RATE_DIVIDING_NAMES);
  if (!c.rate) {
    c.rate = named(RATE_MULTIPLYING_NAMES);
    c.rate_multiplies = c.rate.has_value();
  }
  c.total = named(TOTAL_NAMES);
  c.total_currency = named(TOTAL_CURRENCY_NAMES);
  if (!c.total_currency) c.total_currency = unnamed_after(c.total);
}

LedgerColumns ledger_columns(const std::vector<std::string>& fieldnames,
                             const std::vector<size_t>& field_columns, const ColumnMap& colmap,
                             const std::optional<PriceConversion>& conversion) {
  auto column = [&](std::string_view key) -> std::optional<size_t> {
    const std::string* name = find_column(colmap, key);
    if (!name) return std::nullopt;
    auto it = std::find(fieldnames.begin(), fieldnames.end(), *name);
    if (it == fieldnames.end()) return std::nullopt;
    return field_columns[static_cast<size_t>(it - fieldnames.begin())];
  };
  LedgerColumns c;
  c.ticker = column("ticker");
  c.row_type = column("row_type");
  c.direction = column("direction");
  c.quantity = column("quantity");
  c.price = column("price");
  c.date = column("date");
  c.title = column("title");
  // Without a dividend-eligible column a dividend row's own quantity is the figure.
  c.dividend_from_quantity = !find_column(colmap, "dividend_quantity");
  c.dividend_quantity = c.dividend_from_quantity ? c.quantity : column("dividend_quantity");
  if (conversion) add_currency_columns(c, fieldnames, field_columns, colmap, *conversion);
  return c;
}

// The ledger read so far. Trades go to one list in file order and are grouped by ticker once
// reading is done.
struct Netting {
  LedgerColumns columns;
  Readings readings;         // how dates and numbers are read
  ReadingEvidence evidence;  // what the cells say about that, for deciding it
  TickerIndex index;
  std::vector<TickerState> tickers;  // by ticker number
  std::vector<Trade> trades;
  std::vector<size_t> order;  // ticker numbers in the order of their first trade
};

size_t ticker_state(Netting& n, std::string_view ticker) {
  auto [number, added] = find_or_add(n.index, ticker);
  if (added) n.tickers.emplace_back();
  return number;
}

// The trade's price per unit in the display currency, or null when the row gives no way there.
// A row without a currency is taken to be in the display currency already.
template <typename Cell>
std::optional<double> display_price(const LedgerColumns& c, const Readings& readings, Cell cell,
                                    double qty, double price, std::string& currency) {
  auto code = currency_code(cell(c.price_currency));
  if (!code) return price;
  currency = *code;
  const std::string& target = *c.convert_to;
  if (*code == "GBX" && target == "GBP") return price / 100;
  if (*code == target) return price;
  // The rate leads into the account's currency, which must be the display currency.
  auto account = currency_code(cell(c.total_currency));
  if (account && *account != target) return std::nullopt;
  auto rate = read_number(cell(c.rate), readings);
  if (!rate || *rate <= 0) return std::nullopt;
  const double divided = price / *rate, multiplied = price * *rate;
  auto total = read_number(cell(c.total), readings);
  if (total && *total != 0 && qty != 0) {
    // Fees make the total differ a little from either reading; the rate's two directions
    // differ by its square, so the nearer one is the broker's.
    const double per_unit = std::abs(*total / qty);
    return std::abs(std::log(divided / per_unit)) <= std::abs(std::log(multiplied / per_unit))
               ? divided
               : multiplied;
  }
  return c.rate_multiplies ? multiplied : divided;
}

// Takes in one data row, given as its cells in column order.
void add_row(Netting& n, const std::vector<std::string_view>& cells) {
  auto cell = [&](const std::optional<size_t>& column) -> std::optional<std::string_view> {
    if (!column || *column >= cells.size()) return std::nullopt;
    return cells[*column];
  };
  const LedgerColumns& c = n.columns;
  // Every row is evidence for the file's readings, also one ignored below.
  n.evidence.see_date(cell(c.date));
  n.evidence.see_number(cell(c.quantity));
  n.evidence.see_number(cell(c.price));
  if (c.dividend_quantity != c.quantity) n.evidence.see_number(cell(c.dividend_quantity));
  std::string_view ticker =
      common::trim_white_space(cell(c.ticker).value_or(""), common::WhiteSpace::unicode);
  if (ticker.empty()) return;
  std::string_view row_type = cell(c.row_type).value_or("");
  std::string_view direction = cell(c.direction).value_or("");
  std::string_view action = common::trim_white_space(direction, common::WhiteSpace::unicode);
  bool buy = starts_with_any(action, BUY_PREFIXES);
  bool sell = !buy && starts_with_any(action, SELL_PREFIXES);

  if (!buy && !sell &&
      (common::contains_ignoring_ascii_case(row_type, "DIVIDEND") ||
       common::contains_ignoring_ascii_case(direction, "DIVIDEND"))) {
    auto quantity = read_number(cell(c.dividend_quantity), n.readings);
    if (!quantity) return;
    // A cash dividend written with a quantity of 0 says nothing about the shares held.
    if (c.dividend_from_quantity && *quantity == 0) return;
    DateKey date = date_key(read_date(cell(c.date), n.readings));
    TickerState& t = n.tickers[ticker_state(n, ticker)];
    // The latest date wins; on equal dates (or both undated) the later row does.
    if (!t.dividend || date >= t.dividend->date) t.dividend = DividendRecord{date, *quantity};
    return;
  }

  if (c.direction && c.direction == c.quantity) {
    // The quantity's sign is the direction: a list of orders without a direction column.
    auto signed_qty = read_number(direction, n.readings);
    if (!signed_qty || *signed_qty == 0) return;
    buy = *signed_qty > 0;
  } else if (!buy && !sell) {
    buy = common::contains_ignoring_ascii_case(direction, "BUY");
    // Neither a buy nor a sell: deposits, fees, interest...
    if (!buy && !common::contains_ignoring_ascii_case(direction, "SELL")) return;
  }
  auto qty = read_number(cell(c.quantity), n.readings);
  auto price = read_number(cell(c.price), n.readings);
  if (!qty || !price) return;
  DateKey date = date_key(read_date(cell(c.date), n.readings));
  std::string_view title =
      common::trim_white_space(cell(c.title).value_or(""), common::WhiteSpace::unicode);
  size_t index = ticker_state(n, ticker);
  TickerState& t = n.tickers[index];
  double unit_price = *price;
  if (c.convert_to) {
    std::string currency;
    auto converted = display_price(c, n.readings, cell, *qty, *price, currency);
    if (converted && std::isfinite(*converted)) {
      unit_price = *converted;
    } else if (t.unconverted++ == 0) {
      t.unconverted_currency = currency;
    }
  }
  if (t.trade_count++ == 0) n.order.push_back(index);
  n.trades.push_back(Trade{*qty, unit_price, index, date, buy});
  if (!title.empty() && (!t.title_date || date >= *t.title_date)) {
    t.title.assign(title);
    t.title_date = date;
  }
}

// Each ticker's trades in date order, netted at weighted average cost and checked against its
// dividend record.
LedgerPositions net_positions(Netting& n) {
  // Trades grouped by ticker, keeping file order within each group (a counting sort).
  std::vector<size_t> group_start(n.tickers.size());
  for (size_t i = 0, start = 0; i < n.tickers.size(); ++i) {
    group_start[i] = start;
    start += n.tickers[i].trade_count;
  }
  std::vector<Trade> grouped(n.trades.size());
  {
    std::vector<size_t> next = group_start;
    for (const Trade& trade : n.trades) grouped[next[trade.ticker]++] = trade;
    std::vector<Trade>().swap(n.trades);
  }

  LedgerPositions out;
  // A note or two per ticker, and as many tickers as the file holds: past the cap notes are
  // only counted, as the table reader's messages are.
  auto note = [&out](std::string message) {
    if (out.notes.size() < MAX_PARSED_MESSAGES) {
      out.notes.push_back(std::move(message));
    } else {
      ++out.notes_not_kept;
    }
  };
  for (size_t index : n.order) {
    TickerState& t = n.tickers[index];
    const std::string ticker(ticker_text(n.index, index));
    // Checked first, so that no note repeats a symbol or name past the limits.
    if (detail::too_long(ticker, MAX_SYMBOL_CHARS) || detail::too_long(t.title, MAX_NAME_CHARS)) {
      note(
          "A security with a symbol longer than 200 characters or a name longer than 2,000 — "
          "skipped.");
      continue;
    }
    auto first = grouped.begin() + static_cast<std::ptrdiff_t>(group_start[index]);
    auto last = first + static_cast<std::ptrdiff_t>(t.trade_count);
    std::stable_sort(first, last, [](const Trade& a, const Trade& b) { return a.date < b.date; });
    double units = 0.0, cost = 0.0;
    DateKey first_buy = 0;
    std::optional<DateKey> checkpoint;
    if (t.dividend && t.dividend->date != 0) checkpoint = t.dividend->date;
    std::optional<double> units_at_checkpoint;

    for (auto it = first; it != last; ++it) {
      const Trade& trade = *it;
      if (trade.buy) {
        units += trade.qty;
        cost += trade.qty * trade.price;
        if (first_buy == 0) first_buy = trade.date;
      } else {
        // Selling never changes the average cost of what remains. Many brokers write a sell's
        // quantity negative; its size is what leaves the position either way.
        double avg = units > 0 ? cost / units : 0.0;
        double sold = std::abs(trade.qty);
        units -= sold;
        cost -= sold * avg;
      }
      // Orders on the dividend's own date count as held for it.
      if (checkpoint && trade.date <= *checkpoint) units_at_checkpoint = units;
    }

    if (units <= SOLD_OUT_UNITS) {
      note(ticker + ": fully sold (no remaining position) — skipped.");
      continue;
    }
    if (t.dividend && units_at_checkpoint && *units_at_checkpoint > 0) {
      double held = t.dividend->quantity, netted = *units_at_checkpoint;
      if (std::abs(held - netted) / netted > SPLIT_TOLERANCE) {
        double corrected = held + (units - netted);
        if (corrected <= SOLD_OUT_UNITS) {
          // No meaningful average price is left to spread the cost over.
          note(ticker + ": dividend records show " + fixed4(held) + " held as of " +
               date_text(t.dividend->date) + ", which with the later orders leaves " +
               fixed4(corrected) + " units (order history implied " + fixed4(units) +
               ") — skipped. Double-check this one against your broker.");
          continue;
        }
        note(ticker + ": order history implied " + fixed4(units) +
             " units but dividend records show " + fixed4(held) + " held as of " +
             date_text(t.dividend->date) +
             " - likely a stock split happened, so units were corrected to " + fixed4(corrected) +
             " using the dividend figure. Double-check this one against your "
             "broker.");
        units = corrected;
      }
    }
    double avg_price = cost / units;
    if (!std::isfinite(units) || !std::isfinite(avg_price)) {
      note(ticker +
           ": the quantities and prices of its orders are too large to add up — "
           "skipped.");
      continue;
    }
    if (t.unconverted > 0) {
      note(ticker + ": " + std::to_string(t.unconverted) +
           (t.unconverted == 1 ? " order" : " orders") + " priced in " + t.unconverted_currency +
           " gave no exchange rate into " + *n.columns.convert_to +
           (t.unconverted == 1 ? ", so its price was" : ", so their prices were") +
           " kept as written. Check the average price against your broker.");
    }
    records::Holding h;
    h.symbol = ticker;
    if (!t.title.empty()) h.name = std::move(t.title);
    h.avg_price = avg_price;
    h.units = units;
    if (first_buy != 0) h.buy_date = date_text(first_buy);
    out.holdings.push_back(std::move(h));
  }
  return out;
}

}  // namespace

std::optional<ColumnMap> _detect_transaction_columns(const std::vector<std::string>& fieldnames) {
  std::vector<std::string> norm;
  norm.reserve(fieldnames.size());
  for (const auto& name : fieldnames) norm.push_back(_norm_header(name));
  auto named = [&](const auto& names) {
    return first_column(norm, [&](std::string_view n) { return is_among(n, names); });
  };

  auto direction = named(DIRECTION_NAMES);
  if (!direction) direction = named(DIRECTION_FALLBACK_NAMES);
  if (!direction) direction = named(DIRECTION_LAST_NAMES);
  auto ticker = named(TICKER_NAMES);
  auto title = named(TITLE_NAMES);
  auto quantity = named(QUANTITY_NAMES);
  auto date = named(DATE_NAMES);
  if (!date) date = named(DATE_FALLBACK_NAMES);
  auto price =
      first_column(norm, [](std::string_view n) { return contains_any(n, ACCOUNT_PRICE_PARTS); });
  if (!price) price = named(PRICE_NAMES);
  if (!price) price = named(PRICE_FALLBACK_NAMES);
  if (!direction && quantity && named(ORDER_REFERENCE_NAMES)) {
    direction = quantity;
    if (!ticker) ticker = named(SIGNED_TICKER_NAMES);
    if (!title) title = named(SIGNED_TITLE_NAMES);
  }
  auto row_type = named(ROW_TYPE_NAMES);
  auto dividend_quantity = first_column(
      norm, [](std::string_view n) { return n.find(DIVIDEND_QUANTITY_PART) != n.npos; });
  if (!direction || !ticker || !quantity || !price || !date) return std::nullopt;

  ColumnMap map;
  map.emplace_back("direction", fieldnames[*direction]);
  std::vector<std::pair<size_t, const char*>> in_file_order = {
      {*ticker, "ticker"}, {*quantity, "quantity"}, {*date, "date"}};
  if (title) in_file_order.emplace_back(*title, "title");
  std::sort(in_file_order.begin(), in_file_order.end());
  for (const auto& [column, key] : in_file_order) map.emplace_back(key, fieldnames[column]);
  map.emplace_back("price", fieldnames[*price]);
  if (row_type) map.emplace_back("row_type", fieldnames[*row_type]);
  if (dividend_quantity) map.emplace_back("dividend_quantity", fieldnames[*dividend_quantity]);
  return map;
}

namespace {

// Reads the rows with `read_rows(n)` under the usual readings, gathering evidence as it goes;
// when the evidence decides another reading, reads them again under it. Most files are read
// once.
template <typename ReadRows>
LedgerPositions net_with_readings(const LedgerColumns& columns, ReadRows read_rows) {
  Netting n;
  n.columns = columns;
  read_rows(n);
  const Readings decided = n.evidence.decide();
  if (decided.month_first || decided.decimal_comma) {
    n = Netting{};
    n.columns = columns;
    n.readings = decided;
    read_rows(n);
  }
  LedgerPositions out = net_positions(n);
  out.readings = decided;
  return out;
}

}  // namespace

LedgerPositions _parse_transactions(const CsvTable& rows, const ColumnMap& colmap,
                                    const std::optional<PriceConversion>& conversion) {
  return net_with_readings(
      ledger_columns(rows.fieldnames, rows.field_columns, colmap, conversion), [&](Netting& n) {
        const std::string_view all = rows.cells;
        std::vector<std::string_view> cells;
        for (size_t r = 0; r < rows.row_count(); ++r) {
          cells.clear();
          for (size_t k = rows.row_starts[r]; k < rows.row_starts[r + 1]; ++k) {
            size_t begin = k == 0 ? 0 : rows.cell_ends[k - 1];
            cells.push_back(all.substr(begin, rows.cell_ends[k] - begin));
          }
          add_row(n, cells);
        }
      });
}

LedgerPositions _parse_transactions(CsvCursor& records, const std::vector<std::string>& fieldnames,
                                    const std::vector<size_t>& field_columns,
                                    const ColumnMap& colmap, size_t& row_count,
                                    const std::optional<PriceConversion>& conversion) {
  const size_t start = records.pos;
  // Room for a trade on every line (counted by its LF), so a long ledger's trades are not
  // copied again and again while the list grows. No trade's row is shorter than 9 bytes (three
  // separators between a direction, a ticker and two numbers), which bounds it for a text of
  // mostly empty lines.
  std::string_view rest = records.text.substr(std::min(records.pos, records.text.size()));
  size_t lines = static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
  const size_t reserve = std::min(lines, rest.size() / 9 + 1);
  return net_with_readings(ledger_columns(fieldnames, field_columns, colmap, conversion),
                           [&](Netting& n) {
                             n.trades.reserve(reserve);
                             records.pos = start;
                             row_count = 0;
                             std::vector<std::string_view> cells;
                             while (read_record(records, cells)) {
                               ++row_count;
                               add_row(n, cells);
                             }
                           });
}

}  // namespace csv_import
