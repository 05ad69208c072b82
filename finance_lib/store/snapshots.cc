/*
 * Writes, reads and deletes the dated rows of snapshots, and lays out the breakdown text stored in
 * them. record_snapshot gathers the categories into a JSON object, breakdown_text turns names and
 * numbers into text through the two detail functions, and the result is bound like any other
 * column. insert_snapshot_unless_dated takes its breakdown text ready-made and does not check it.
 * Ranges and order rest on comparing dates in SQL, so the dates need one padded form.
 */
#include "finance_lib/store/snapshots.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/utf8.h"

namespace store {

namespace {

// Integers keep their plain form and doubles go through float_text; a bool, string, null or nested
// value throws, as none of them counts as a number here.
std::string number_text(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) return value.dump();  // signed and unsigned alike
  if (value.is_number_float()) return detail::float_text(value.get<double>());
  throw std::invalid_argument("a breakdown value is not a number");
}

// Decodes the UTF-8 sequence at `i` and moves `i` past it; throws on malformed input.
char32_t next_code_point(std::string_view s, size_t& i) {
  auto cp = common::decode_utf8(s, i);
  if (!cp) throw std::invalid_argument("text is not valid UTF-8");
  i += cp->length;
  return cp->value;
}

void append_u_escape(std::string& out, unsigned unit) {
  char buf[16];
  // The width 04 pads but never cuts, so a unit above 0xFFFF would give five digits and a broken
  // escape; larger code points must be split before they get here.
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

}  // namespace

namespace detail {

std::string float_text(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a breakdown value is not finite");
  // Shortest round-trip digits, then laid out as fixed or exponent notation the way JSON
  // writers that print whole doubles as "8200.0" do.
  char buf[64];
  // Scientific form gives one layout to take apart whatever the size: 8200 comes out as "8.2e+03".
  // No terminating zero is written, so the string's end must come from result.ptr.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, result.ptr);
  // Taking the sign off the text rather than testing value < 0 keeps it for negative zero, which
  // arrives as "-0e+00" and leaves as "-0.0".
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  // For 8200 the digits are "82" and the exponent is 3, so point is 4 while n is 2.
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  std::string out;
  // The limits of fixed notation: 0.0001 has point -3 and stays fixed, 0.00001 has -4 and becomes
  // "1e-05"; 1e15 has point 16 and stays fixed, 1e16 has 17 and becomes "1e+16".
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      // 0.05 has digits "5" and point -1, so one zero goes between "0." and the 5.
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= n) {
      // Zeros fill the places up to the point: "82" with point 4 gives "8200.0". Zero itself comes
      // here too, with one digit and point 1, as "0.0".
      out = digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." +
            digits.substr(static_cast<size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    char exp_text[16];
    // The sign is written by hand, hence the absolute value; 02 is only a minimum, so 1e100 gives
    // "e+100".
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    out += exp_text;
  }
  return sign + out;
}

std::string ascii_string_literal(std::string_view utf8) {
  std::string out = "\"";
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = next_code_point(utf8, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // 0x7F is a control character, so it is escaped along with those below 0x20 that have no
        // short form above.
        if (cp >= 0x20 && cp < 0x7F) {
          out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
          append_u_escape(out, static_cast<unsigned>(cp));
        } else {
          char32_t v = cp - 0x10000;
          append_u_escape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
          append_u_escape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace detail

std::string breakdown_text(const nlohmann::ordered_json& breakdown) {
  if (!breakdown.is_object()) throw std::invalid_argument("a breakdown must be a JSON object");
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : breakdown.items()) {
    if (!first) out += ", ";
    first = false;
    out += detail::ascii_string_literal(name);
    out += ": ";
    out += number_text(value);
  }
  out += "}";
  return out;
}

void record_snapshot(Db& db, std::chrono::sys_days today, double total_value, double total_debt,
                     const Breakdown& breakdown) {
  // Starting from object() matters for an empty breakdown: a default-constructed value would be
  // null, which breakdown_text rejects, while this gives "{}". A category listed twice keeps its
  // first place and its last value.
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  for (const auto& [category, value] : breakdown) members[category] = value;
  // Built before any SQL runs, so a value that makes it throw leaves the day's existing row
  // untouched.
  std::string text = breakdown_text(members);

  Stmt stmt(db,
            "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
            "VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(date) DO UPDATE SET total_value = excluded.total_value, "
            "total_debt = excluded.total_debt, breakdown = excluded.breakdown");
  stmt.bind(1, common::format_date(today))
      .bind(2, total_value)
      .bind(3, total_debt)
      .bind(4, text)
      .run();
}

void insert_snapshot_unless_dated(Db& db, const std::string& date, double total_value,
                                  double total_debt, const std::string& breakdown) {
  Stmt(db,
       "INSERT INTO snapshots (date, total_value, total_debt, breakdown) "
       "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(date) DO NOTHING")
      .bind(1, date)
      .bind(2, total_value)
      .bind(3, total_debt)
      .bind(4, breakdown)
      .run();
}

std::vector<Snapshot> read_snapshots(Db& db, const std::optional<std::string>& from) {
  std::vector<Snapshot> rows;
  Stmt stmt(db, from ? "SELECT id, date, total_value, total_debt, breakdown FROM snapshots "
                       "WHERE date >= ?1 ORDER BY date ASC"
                     : "SELECT id, date, total_value, total_debt, breakdown FROM snapshots "
                       "ORDER BY date ASC");
  // Only the text with the WHERE clause has a ?1, so the bind must follow the same condition as
  // the choice of SQL.
  if (from) stmt.bind(1, *from);
  while (stmt.step()) {
    rows.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_double(2),
                    stmt.column_double(3), stmt.column_optional_text(4)});
  }
  return rows;
}

std::vector<Snapshot> read_latest_snapshots(Db& db, int count) {
  std::vector<Snapshot> rows;
  Stmt stmt(db,
            "SELECT id, date, total_value, total_debt, breakdown FROM snapshots ORDER BY date DESC "
            "LIMIT ?1");
  // SQLite takes a negative LIMIT as no limit, so a count below zero returns every snapshot; zero
  // returns none.
  stmt.bind(1, count);
  while (stmt.step()) {
    rows.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_double(2),
                    stmt.column_double(3), stmt.column_optional_text(4)});
  }
  return rows;
}

bool delete_snapshot(Db& db, std::int64_t id) {
  Stmt(db, "DELETE FROM snapshots WHERE id = ?1").bind(1, id).run();
  return db.changes() > 0;
}

std::int64_t delete_snapshots_from(Db& db, std::string_view from) {
  Stmt(db, "DELETE FROM snapshots WHERE date >= ?1").bind(1, from).run();
  return db.changes();
}

}  // namespace store
