// Bank, card and investment statements as banks and brokers let people download them: OFX and
// QFX (1.x, SGML with a plain-text header and unclosed leaf tags; 2.x, XML) and QIF. Each is
// read into what a person reads off it: the lines of the account, the positions held, the
// trades and income, and the balance the statement closes on. Nothing here touches the store;
// the import decides what becomes a cash flow, a holding or a valuation.
//
// The readers are tolerant of what real files do (tags in any case, stray white space, a
// missing optional member, amounts with a comma for the decimal point) and refuse, with a
// `common::Refusal` of kind unreadable_file in plain words, what cannot be read with
// confidence: an unknown version, unbalanced tags, an unknown QIF type, text that does not
// decode in the character set declared, more than MAX_ENTRIES entries.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace statements {

// The most lines, positions and trades one file may hold, together: as many rows as a CSV
// upload may.
inline constexpr std::size_t MAX_ENTRIES = 1'000'000;

// A line of a bank or card account: money in is positive, money out negative.
struct Line {
  std::chrono::sys_days date;
  double amount = 0.0;
  std::string id;     // the bank's own id of the line (OFX FITID); empty in QIF
  std::string payee;  // NAME or PAYEE
  std::string memo;
};

// A security as the statement names it: a ticker when it gives one, else its ISIN or CUSIP.
struct Security {
  std::string ticker;
  std::string unique_id;       // ISIN or CUSIP
  std::string unique_id_type;  // "ISIN", "CUSIP", ...
  std::string name;
};

// Units held on the statement's date.
struct Position {
  Security security;
  double units = 0.0;
  std::optional<double> unit_price;
  std::optional<double> market_value;
  std::optional<std::chrono::sys_days> price_date;
};

enum class TradeKind { buy, sell, reinvest, income };

// A trade or an income: units and prices are positive whichever way the trade went; `total` is
// the money the account paid or received, positive.
struct Trade {
  TradeKind kind = TradeKind::buy;
  std::chrono::sys_days date;
  Security security;
  double units = 0.0;                // 0 for an income
  std::optional<double> unit_price;  // nothing for an income
  double total = 0.0;
  std::string id;           // FITID; empty in QIF
  std::string income_type;  // "DIV", "INTEREST", "CGLONG", ... for income and reinvestment
};

// The balance a statement closes on.
struct Balance {
  double amount = 0.0;
  std::chrono::sys_days date;
};

enum class AccountKind { bank, card, investment, other };

// One account's statement.
struct Statement {
  AccountKind kind = AccountKind::bank;
  std::string account_id;        // ACCTID; empty in QIF
  std::optional<std::string> currency;  // CURDEF
  std::vector<Line> lines;
  std::vector<Position> positions;
  std::vector<Trade> trades;
  std::optional<Balance> balance;
};

// How QIF dates were read: QIF writes them in the order of the computer that wrote the file.
enum class DateOrder { month_first, day_first };

// What a file held, in the order of its statements.
struct Document {
  std::vector<Statement> statements;
  std::optional<DateOrder> date_order;  // QIF only
  std::size_t skipped = 0;  // entries that could not be read (no date, no amount), counted
};

enum class Format { ofx, qif, other };

// Which of the statement formats `bytes` starts like: an OFX header or `<OFX>` (any case,
// after white space or a byte-order mark), a QIF `!Type:` or `!Account` line; else other.
Format sniff(std::string_view bytes);

// An OFX or QFX file, either version.
Document read_ofx(std::string_view bytes);

// A QIF file. Dates are read in one order for the whole file: the one in which every date
// exists, else `usual` when both would do (01/02/2024).
Document read_qif(std::string_view bytes, DateOrder usual);

}  // namespace statements
