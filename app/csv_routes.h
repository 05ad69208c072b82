// The upload of a broker's CSV export into an investment account: the file is decoded here and
// handed to the portfolio layer, which reads it and adds its holdings in one transaction.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/http.h"

namespace app {

// POST /api/accounts/{account_id}/holdings/import with the multipart field "file". Adds the
// file's holdings (existing ones stay) and answers {"imported", "errors", "matched_columns"};
// a file that yields nothing is still a 200 whose errors say why.
void import_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);

namespace detail {

// The uploaded bytes as UTF-8 text: the bytes themselves without a leading byte-order mark
// when they are valid UTF-8, otherwise the whole file read as Latin-1, written to `storage`.
std::string_view decode_upload(std::string_view bytes, std::string& storage);

}  // namespace detail

}  // namespace app
