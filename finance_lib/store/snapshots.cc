#include "finance_lib/store/snapshots.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/store/db.h"

namespace store {

namespace {

constexpr double CHANGE_THRESHOLD = 0.005;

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
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

nlohmann::json parse_breakdown(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text);  // throws on text that is not JSON
  if (!parsed.is_object()) throw std::runtime_error("a stored breakdown is not a JSON object");
  for (const auto& [name, value] : parsed.items()) {
    if (!value.is_number()) {
      throw std::runtime_error("a stored breakdown holds a value that is not a number: " + name);
    }
  }
  return parsed;
}

// The first day a chart range shows, or nothing for every day.
std::optional<std::string> range_cutoff(std::chrono::sys_days today, std::string_view range_key) {
  std::optional<std::string> cutoff;
  for (const auto& range : detail::HISTORY_RANGES) {
    if (range.key != range_key) continue;
    if (range.cutoff == detail::Cutoff::start_of_year) {
      std::chrono::year_month_day ymd(today);
      cutoff = common::format_date(std::chrono::sys_days(ymd.year() / std::chrono::January / 1));
    } else if (range.cutoff == detail::Cutoff::days_back) {
      cutoff = common::format_date(today - std::chrono::days(range.days));
    }
  }
  return cutoff;
}

double member_or_zero(const nlohmann::json& object, const std::string& name) {
  auto it = object.find(name);
  return it == object.end() ? 0.0 : it->get<double>();
}

}  // namespace

namespace detail {

std::string float_text(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a breakdown value is not finite");
  // Shortest round-trip digits, then laid out as fixed or exponent notation the way JSON
  // writers that print whole doubles as "8200.0" do.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, result.ptr);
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
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  std::string out;
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= n) {
      out = digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." +
            digits.substr(static_cast<size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    char exp_text[16];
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

nlohmann::ordered_json to_json(const HistoryPoint& point) {
  nlohmann::ordered_json j;
  j["date"] = point.date;
  j["total_value"] = point.total_value;
  j["total_debt"] = point.total_debt;
  return j;
}

nlohmann::ordered_json to_json(const SinceLastUpdate& since) {
  nlohmann::ordered_json j;
  j["since_date"] = since.since_date;
  j["total_delta"] = since.total_delta;
  j["by_category"] = nlohmann::ordered_json::object();
  for (const auto& [category, delta] : since.by_category) j["by_category"][category] = delta;
  return j;
}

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

void record_snapshot(const std::filesystem::path& db_path, std::chrono::sys_days today,
                     double total_value, double total_debt, const Breakdown& breakdown) {
  Db db = get_db(db_path);
  db.begin();
  record_snapshot(db, today, total_value, total_debt, breakdown);
  db.commit();
}

void record_snapshot(Db& db, std::chrono::sys_days today, double total_value, double total_debt,
                     const Breakdown& breakdown) {
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  for (const auto& [category, value] : breakdown) members[category] = value;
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

std::vector<HistoryPoint> get_history(const std::filesystem::path& db_path,
                                      std::chrono::sys_days today, std::string_view range_key) {
  std::vector<HistoryPoint> points;
  {
    Db db = get_db(db_path);
    Stmt stmt(db, "SELECT date, total_value, total_debt FROM snapshots ORDER BY date ASC");
    while (stmt.step()) {
      points.push_back({stmt.column_text(0), stmt.column_double(1), stmt.column_double(2)});
    }
  }

  std::optional<std::string> cutoff = range_cutoff(today, range_key);
  if (!cutoff) return points;
  // ISO dates order correctly as text, and the cut-off day itself is kept.
  std::erase_if(points, [&](const HistoryPoint& p) { return p.date < *cutoff; });
  return points;
}

nlohmann::ordered_json to_json(const CategoryPoint& point) {
  nlohmann::ordered_json j;
  j["date"] = point.date;
  nlohmann::ordered_json categories = nlohmann::ordered_json::object();
  for (const auto& [name, value] : point.categories) categories[name] = value;
  j["categories"] = std::move(categories);
  return j;
}

std::vector<CategoryPoint> get_history_by_category(const std::filesystem::path& db_path,
                                                   std::chrono::sys_days today,
                                                   std::string_view range_key) {
  std::optional<std::string> cutoff = range_cutoff(today, range_key);
  std::vector<CategoryPoint> points;
  Db db = get_db(db_path);
  Stmt stmt(db, "SELECT date, breakdown FROM snapshots WHERE date >= ?1 ORDER BY date ASC");
  stmt.bind(1, cutoff.value_or(""));
  while (stmt.step()) {
    CategoryPoint point{stmt.column_text(0), {}};
    if (!stmt.is_null(1)) {
      nlohmann::json parsed = nlohmann::json::parse(stmt.column_text(1), nullptr, false);
      if (parsed.is_object()) {
        for (const auto& [name, value] : parsed.items()) {
          if (value.is_number()) point.categories[name] = value.get<double>();
        }
      }
    }
    points.push_back(std::move(point));
  }
  return points;
}

std::optional<SinceLastUpdate> get_since_last_update(const std::filesystem::path& db_path) {
  Db db = get_db(db_path);
  return get_since_last_update(db);
}

std::optional<SinceLastUpdate> get_since_last_update(Db& db) {
  struct Row {
    std::string date;
    double total_value;
    std::string breakdown;
  };
  std::vector<Row> rows;
  {
    Stmt stmt(db, "SELECT date, total_value, breakdown FROM snapshots ORDER BY date DESC LIMIT 2");
    while (stmt.step()) {
      rows.push_back({stmt.column_text(0), stmt.column_double(1), stmt.column_text(2)});
    }
  }
  if (rows.size() < 2) return std::nullopt;

  const Row& latest = rows[0];
  const Row& earlier = rows[1];
  nlohmann::json now = parse_breakdown(latest.breakdown);
  nlohmann::json before = parse_breakdown(earlier.breakdown);

  std::set<std::string> categories;
  for (const auto& item : now.items()) categories.insert(item.key());
  for (const auto& item : before.items()) categories.insert(item.key());

  SinceLastUpdate since;
  since.since_date = earlier.date;
  since.total_delta = latest.total_value - earlier.total_value;
  for (const auto& category : categories) {
    double delta = member_or_zero(now, category) - member_or_zero(before, category);
    if (std::fabs(delta) > CHANGE_THRESHOLD) since.by_category[category] = delta;
  }
  return since;
}

}  // namespace store
