#include "app/csv_routes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "finance_lib/common/utf8.h"
#include "finance_lib/portfolio/holdings.h"

namespace app {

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

// The path and the form are checked together, before the account, so one 422 names both.
std::pair<std::int64_t, std::string_view> account_and_file(const Call& call) {
  nlohmann::json problems = nlohmann::json::array();
  std::optional<std::int64_t> account_id;
  try {
    account_id = call.int_param("account_id");
  } catch (const ApiError& e) {
    for (const auto& problem : e.detail) problems.push_back(problem);
  }
  auto file = call.req.files.find("file");
  if (file == call.req.files.end()) {
    problems.push_back(
        {{"loc", {"body", "file"}}, {"msg", "field required"}, {"type", "value_error.missing"}});
  }
  if (!problems.empty()) throw ApiError{422, problems};
  return {*account_id, file->second.content};
}

// The columns the user chose, from the optional multipart field "columns": a JSON object of
// field to column name, where an empty name means no choice. Null when there is no choice.
std::optional<csv_import::ColumnMap> chosen_columns(const Call& call) {
  auto field = call.req.files.find("columns");
  if (field == call.req.files.end()) return std::nullopt;
  auto json = nlohmann::ordered_json::parse(field->second.content, nullptr, false);
  const char* const BAD = "columns must be a JSON object of field names to column names";
  if (json.is_discarded() || !json.is_object()) throw ApiError{422, BAD};
  csv_import::ColumnMap chosen;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) throw ApiError{422, BAD};
    if (!value.get_ref<const std::string&>().empty()) chosen.emplace_back(key, value);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

// Runs `read` (the upload or its preview) after the account check and the column choice, in
// that order: a choice the file cannot satisfy is the user's to correct, 422.
template <class Read>
nlohmann::ordered_json with_upload(const std::filesystem::path& db_path, const Call& call,
                                   Read read) {
  auto [account_id, bytes] = account_and_file(call);
  portfolio::require_csv_account(db_path, account_id);
  auto chosen = chosen_columns(call);
  if (!detail::looks_like_text(bytes)) throw ApiError{400, detail::NOT_TEXT};
  std::string latin1;
  const std::string_view text = detail::decode_upload(bytes, latin1);
  try {
    return portfolio::to_json(read(account_id, text, chosen));
  } catch (const csv_import::ColumnChoiceError& e) {
    throw ApiError{422, e.what()};
  }
}

}  // namespace

void import_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res) {
  send_json(res, with_upload(db_path, call,
                             [&](std::int64_t id, std::string_view text, const auto& chosen) {
                               return portfolio::import_holdings_csv(db_path, id, text, chosen);
                             }));
}

void preview_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                          httplib::Response& res) {
  send_json(res, with_upload(db_path, call,
                             [&](std::int64_t id, std::string_view text, const auto& chosen) {
                               return portfolio::preview_holdings_csv(db_path, id, text, chosen);
                             }));
}

}  // namespace app
