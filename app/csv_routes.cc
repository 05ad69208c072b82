#include "app/csv_routes.h"

#include <cstdint>
#include <optional>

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

}  // namespace detail

void import_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res) {
  // The path and the form are checked together, before the account, so one 422 names both.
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

  std::string latin1;
  const std::string_view text = detail::decode_upload(file->second.content, latin1);
  send_json(res, portfolio::to_json(portfolio::import_holdings_csv(db_path, *account_id, text)));
}

}  // namespace app
