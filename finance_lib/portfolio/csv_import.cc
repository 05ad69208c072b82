#include "finance_lib/portfolio/csv_import.h"

#include <string>
#include <utility>

#include "finance_lib/common/json_util.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/portfolio/backups.h"
#include "finance_lib/portfolio/dashboard.h"
#include "finance_lib/store/holdings.h"
#include "finance_lib/store/settings.h"

namespace portfolio {

namespace detail {

std::string_view decode_upload(std::string_view bytes, std::string& storage) {
  if (common::is_utf8(bytes)) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    return bytes;
  }
  // Latin-1 maps every byte to the code point of the same value, so it cannot fail.
  storage.clear();
  storage.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      storage.push_back(ch);
    } else {
      storage.push_back(static_cast<char>(0xC0 | (b >> 6)));
      storage.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return storage;
}

bool looks_like_text(std::string_view bytes) {
  // A spreadsheet, an image or an archive shows itself in its first few kilobytes: text never
  // holds a NUL byte and holds few control characters besides tab, line ends and form feed.
  std::string_view head = bytes.substr(0, 4096);
  std::size_t controls = 0;
  for (char ch : head) {
    auto b = static_cast<unsigned char>(ch);
    if (b == 0) return false;
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') ++controls;
  }
  return controls * 20 <= head.size();
}

}  // namespace detail

namespace {

void require_csv_account(store::Db& db, std::int64_t account_id) {
  if (!takes_holdings(detail::category_of(db, account_id))) {
    throw common::Refusal(common::RefusalKind::invalid, detail::CSV_ONLY_FOR_INVESTMENT);
  }
}

// The columns the user chose; none when there is no choice.
std::optional<csv_import::ColumnMap> chosen_columns(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  auto refuse = [] {
    return common::Refusal(common::RefusalKind::column_choice, detail::BAD_COLUMN_CHOICE,
                           "columns");
  };
  auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) throw refuse();
  csv_import::ColumnMap chosen;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) throw refuse();
    if (!value.get_ref<const std::string&>().empty()) chosen.emplace_back(key, value);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::string thousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

// With conversion on, trades a ledger prices in other currencies are stored at their price in
// the display currency, as the holdings' live prices are then valued.
std::optional<csv_import::PriceConversion> price_conversion(store::Db& db) {
  valuation::Conversion conversion = detail::read_conversion(
      store::get_setting(db, "convert_currency"), store::get_setting(db, "currency"));
  if (!conversion.enabled) return std::nullopt;
  return csv_import::PriceConversion{conversion.display_currency};
}

// The file read with the caps applied: too many holdings refuse it whole, and messages past the
// first ones are only counted (a file of nothing but bad rows would otherwise answer with more
// text than it sent).
csv_import::ParseResult parse(std::string_view csv_text,
                              const std::optional<csv_import::ColumnMap>& chosen,
                              const std::optional<csv_import::PriceConversion>& conversion) {
  csv_import::ParseResult parsed =
      chosen ? csv_import::parse_holdings_csv(csv_text, *chosen, conversion)
             : csv_import::parse_holdings_csv(csv_text, conversion);
  if (parsed.holdings.size() > MAX_HOLDINGS_PER_UPLOAD) {
    // The reader stops one holding past the most, so the true count is not known.
    throw common::Refusal(common::RefusalKind::invalid, "The file holds more than " +
                                                            thousands(MAX_HOLDINGS_PER_UPLOAD) +
                                                            " holdings; one upload takes at most " +
                                                            thousands(MAX_HOLDINGS_PER_UPLOAD) +
                                                            ". Split it into smaller files.");
  }
  if (parsed.messages.size() > MAX_CSV_MESSAGES) {
    const std::size_t rest = parsed.messages.size() - MAX_CSV_MESSAGES + parsed.messages_not_kept;
    parsed.messages.resize(MAX_CSV_MESSAGES);
    parsed.messages.shrink_to_fit();
    parsed.messages.push_back("… and " + thousands(rest) + " more " +
                              (rest == 1 ? "message" : "messages") + " not shown.");
  }
  return parsed;
}

nlohmann::ordered_json matched_columns_json(const csv_import::ColumnMap& map) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::object();
  for (const auto& [field, column] : map) columns[field] = column;
  return columns;
}

nlohmann::ordered_json readings_json(const csv_import::Readings& r) {
  nlohmann::ordered_json j;
  j["dates"] = r.month_first ? "month_first" : "day_first";
  j["decimal_comma"] = r.decimal_comma;
  return j;
}

// The file read for the account: the account checked, the choice read, the bytes decoded and
// parsed with the caps, in that order (a choice the file cannot satisfy is the user's to
// correct).
csv_import::ParseResult read_upload(store::Db& db, const CsvUpload& upload) {
  require_csv_account(db, upload.account_id);
  std::optional<csv_import::ColumnMap> chosen = chosen_columns(upload.columns);
  if (!detail::looks_like_text(upload.file)) {
    throw common::Refusal(common::RefusalKind::unreadable_file, detail::NOT_TEXT, "file");
  }
  std::string latin1;
  const std::string_view text = detail::decode_upload(upload.file, latin1);
  return parse(text, chosen, price_conversion(db));
}

}  // namespace

csv_import::ParseResult import_holdings_csv(const store::StorePaths& paths,
                                            const CsvUpload& upload, std::chrono::sys_seconds now) {
  store::Db db = store::get_db(paths.db_path);
  csv_import::ParseResult parsed = read_upload(db, upload);
  // Only a file that is going in costs a backup; one that yields nothing changes nothing.
  if (!parsed.holdings.empty()) {
    back_up_before(paths, BackupReason::before_csv_import, "the CSV import", now);
  }
  // One transaction for the whole file: a failure part-way leaves none of its rows.
  db.begin();
  store::insert_holdings(db, upload.account_id, parsed.holdings);
  db.commit();
  return parsed;
}

CsvPreview preview_holdings_csv(const std::filesystem::path& db_path, const CsvUpload& upload) {
  store::Db db = store::get_db(db_path);
  CsvPreview preview;
  preview.parsed = read_upload(db, upload);
  std::string latin1;
  preview.columns = csv_import::header_names(detail::decode_upload(upload.file, latin1));
  return preview;
}

nlohmann::ordered_json to_json(const csv_import::ParseResult& result) {
  nlohmann::ordered_json j;
  j["imported"] = result.holdings.size();
  j["errors"] = result.messages;
  j["matched_columns"] = matched_columns_json(result.matched_columns);
  j["readings"] = readings_json(result.readings);
  return j;
}

nlohmann::ordered_json to_json(const CsvPreview& preview) {
  const csv_import::ParseResult& parsed = preview.parsed;
  nlohmann::ordered_json holdings = nlohmann::ordered_json::array();
  for (const auto& h : parsed.holdings) {
    nlohmann::ordered_json row;
    row["symbol"] = common::nullable(h.symbol);
    row["name"] = common::nullable(h.name);
    row["avg_price"] = h.avg_price;
    row["units"] = h.units;
    row["buy_date"] = common::nullable(h.buy_date);
    row["current_value"] = common::nullable(h.current_value);
    holdings.push_back(std::move(row));
  }
  nlohmann::ordered_json j;
  j["holdings"] = std::move(holdings);
  j["errors"] = parsed.messages;
  j["matched_columns"] = matched_columns_json(parsed.matched_columns);
  j["readings"] = readings_json(parsed.readings);
  j["columns"] = preview.columns;
  return j;
}

}  // namespace portfolio
