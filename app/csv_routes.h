// The upload of a broker's CSV export into an investment account, and its preview: the file and
// the chosen columns are decoded here and handed to the portfolio layer, which checks the
// account, reads the file and, for the upload, adds its holdings in one transaction.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/http.h"

namespace app {

// POST /api/accounts/{account_id}/holdings/import with the multipart field "file". Adds the
// file's holdings (existing ones stay) and answers {"imported", "errors", "matched_columns"};
// a file that yields nothing is still a 200 whose errors say why.
// An optional multipart field "columns" (a JSON object of field to column name) replaces the
// detected columns; a choice the file cannot satisfy is a 422. The answer ends with "readings":
// how the file's dates and numbers were read.
void import_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                         httplib::Response& res);

// POST /api/accounts/{account_id}/holdings/csv/preview, the same form: what the upload would
// give, writing nothing: {"holdings", "errors", "matched_columns", "readings", "columns"} where
// "columns" are the file's header names as written.
void preview_holdings_csv(const std::filesystem::path& db_path, const Call& call,
                          httplib::Response& res);

namespace detail {

// The uploaded bytes as UTF-8 text: the bytes themselves without a leading byte-order mark
// when they are valid UTF-8, otherwise the whole file read as Latin-1, written to `storage`.
std::string_view decode_upload(std::string_view bytes, std::string& storage);

// Whether the upload's first 4 KiB read as text: no NUL byte, and no more than one byte in
// twenty a control character other than tab, line feed, carriage return and form feed.
bool looks_like_text(std::string_view bytes);
// The refusal (400) of an upload that is not text.
inline constexpr const char* NOT_TEXT =
    "This file is not text, so it is not a CSV export. Choose the CSV file your broker gave you.";

}  // namespace detail

}  // namespace app
