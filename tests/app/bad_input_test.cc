// Hostile and broken requests through the real HTTP server: each gets a clear 4xx answer (never
// a 500) and leaves the store exactly as it was.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/service.h"
#include "tests/support/test_service.h"

namespace {

using test_support::TestService;

// The body limit given to the service under test, 65,536 bytes. The documents of 20,000 levels
// below come to about 40,000 bytes, so they pass the size check and are refused for their depth;
// much past 32,000 levels those rows would be answered with 413 instead.
constexpr size_t LIMIT = 64 * 1024;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Works on its own copy of `text` and searches from the start again after each replacement. The
// loop ends only because the marks run out, so `mark` must not be empty and `value` must not
// contain it; here "{inv}" gives way to digits.
std::string replace_all(std::string text, const std::string& mark, const std::string& value) {
  for (size_t at; (at = text.find(mark)) != std::string::npos;)
    text.replace(at, mark.size(), value);
  return text;
}

// `text` as it appears inside a JSON string.
std::string json_escaped(const std::string& text) {
  // dump() escapes the text and puts it in quotes, and the two quotes are cut off again: a"b
  // becomes "a\"b" and comes back as a\"b. It throws on text that is not UTF-8, so this is for the
  // expected answers, not for the bodies sent.
  std::string quoted = nlohmann::json(text).dump();
  return quoted.substr(1, quoted.size() - 2);
}

// Every byte value, NULs and line ends included, as a file of garbage.
std::string binary_garbage() {
  std::string bytes;
  for (int round = 0; round < 16; ++round) {
    // 7 has no factor in common with 256, so each round passes through every byte value once, in
    // steps of 7: 0, 7, 14, and after 252 comes 3. `round` shifts where it starts. Sixteen rounds
    // make 4,096 bytes, far below LIMIT, so the upload is not refused for its size.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 7 + round) & 0xFF);
  }
  return bytes;
}

// One request and the answer it must get. A trailing {} leaves `detail` or `file` absent, which is
// not the same as an empty string: an empty `file` would still be sent as an upload.
struct Row {
  const char* name;
  const char* method;
  std::string path;  // "{inv}" becomes the id of an investment account
  std::string body;
  int status;
  std::optional<std::string> detail;  // a text the answer's detail holds; unchecked if absent
  std::optional<std::string> file;    // sent as the multipart field "file" instead of a body
};

TEST(BadInput, RefusedClearlyAndTheStoreIsUnchanged) {
  TestService ts([](app::ServiceOptions& o) { o.max_request_bytes = LIMIT; });
  auto c = ts.client();
  auto accounts = nlohmann::json::parse(c.Get("/api/accounts")->body);
  std::string inv;
  // The last investment account wins if there are several; which one doesn't matter. With none,
  // the paths would lose their id and be refused for the wrong reason, hence the assertion.
  for (const auto& a : accounts) {
    if (a["category"] == "investment") inv = std::to_string(a["id"].get<std::int64_t>());
  }
  ASSERT_FALSE(inv.empty());

  // One byte past the limit, the smallest size that must be refused; the import row sends exactly
  // these 65,537 bytes.
  const std::string big(LIMIT + 1, 'x');
  const std::string not_an_export = "That doesn't look like a Korvel export.";
  const std::string not_as_it_stands = "That doesn't look like a Korvel export: ";
  const std::string too_deep = "the JSON is nested more than 64 levels deep";
  const std::string account = R"({"id": 1, "name": "A", "category": "bank"})";
  // The ids sit on either side of the signed 64-bit limit: 9223372036854775807 is the largest and
  // still parses, so the answer is 404, while twenty nines give 422. 1e999 and -1e400 are valid
  // JSON but past what a double can hold, about 1.8e308. In the text rows, \xff never occurs in
  // UTF-8, and \xc3 must be followed by a continuation byte, which \x28 is not.
  const Row rows[] = {
      // Size.
      {"body over the limit",
       "POST",
       "/api/accounts",
       R"({"name":")" + big + R"("})",
       413,
       "request body too large",
       {}},
      {"import over the limit", "POST", "/api/import", big, 413, "request body too large", {}},
      {"upload over the limit", "POST", "/api/accounts/{inv}/holdings/import", "", 413,
       "request body too large", big},
      // Text that is not UTF-8.
      {"member not UTF-8",
       "POST",
       "/api/accounts",
       "{\"name\": \"\xff\xfe\", \"category\": \"bank\"}",
       422,
       {},
       {}},
      {"import not UTF-8",
       "POST",
       "/api/import",
       "{\"accounts\": [{\"id\": 1, \"name\": \"\xc3\x28\", \"category\": \"bank\"}]}",
       400,
       {},
       {}},
      {"setting key not UTF-8",
       "POST",
       "/api/settings/%FF%FE",
       R"({"value": "x"})",
       422,
       "value is not valid UTF-8 text",
       {}},
      {"setting key not UTF-8, read",
       "GET",
       "/api/settings/%C3%28",
       "",
       422,
       "value is not valid UTF-8 text",
       {}},
      // Nesting.
      {"deeply nested body", "POST", "/api/accounts", nested(20000), 422, too_deep, {}},
      {"deeply nested member",
       "POST",
       "/api/accounts",
       R"({"name": )" + nested(20000) + R"(, "category": "bank"})",
       422,
       too_deep,
       {}},
      {"unclosed nesting",
       "POST",
       "/api/settings/theme",
       std::string(LIMIT, '['),
       422,
       too_deep,
       {}},
      {"deeply nested import",
       "POST",
       "/api/import",
       R"({"accounts": [], "settings": )" + nested(20000) + "}",
       400,
       not_an_export,
       {}},
      // Numbers that are not finite.
      {"number overflows",
       "POST",
       "/api/accounts/{inv}/valuation",
       R"({"date": "2025-01-01", "value": 1e999})",
       422,
       "out of range",
       {}},
      {"NaN is no JSON",
       "POST",
       "/api/accounts/{inv}/valuation",
       R"({"date": "2025-01-01", "value": NaN})",
       422,
       {},
       {}},
      {"Infinity in an import",
       "POST",
       "/api/import",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank", "interest_rate": Infinity}]})",
       400,
       {},
       {}},
      {"overflow in an import",
       "POST",
       "/api/import",
       R"({"accounts": [{"id": 1, "name": "A", "category": "bank", "interest_rate": -1e400}]})",
       400,
       "it holds a number too large to store.",
       {}},
      // Ids.
      {"id past 64 bits",
       "DELETE",
       "/api/accounts/99999999999999999999",
       "",
       422,
       "value is not a valid integer",
       {}},
      {"negative id past 64 bits",
       "DELETE",
       "/api/holdings/-99999999999999999999",
       "",
       422,
       "value is not a valid integer",
       {}},
      {"id as a fraction", "DELETE", "/api/credit-scores/1.5", "", 422, {}, {}},
      {"id with an exponent", "DELETE", "/api/contributions/1e3", "", 422, {}, {}},
      {"largest id names nothing",
       "POST",
       "/api/accounts/9223372036854775807/valuation",
       R"({"date": "2025-01-01", "value": 1})",
       404,
       {},
       {}},
      // Paths.
      {"encoded traversal", "GET", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "", 404, "Not Found", {}},
      {"encoded slashes", "GET", "/js/..%2f..%2fCMakeLists.txt", "", 404, "Not Found", {}},
      {"encoded traversal under vendor",
       "GET",
       "/vendor/%2e%2e%2F%2e%2e%2FCMakeLists.txt",
       "",
       404,
       "Not Found",
       {}},
      {"encoded NUL", "GET", "/index.html%00.js", "", 404, "Not Found", {}},
      {"traversal in a parameter",
       "POST",
       "/api/settings/..%2f..%2fx",
       R"({"value": "x"})",
       405,
       {},
       {}},
      // Import documents of the wrong shape.
      {"import of a list", "POST", "/api/import", "[]", 400, not_an_export, {}},
      {"import table not a list",
       "POST",
       "/api/import",
       R"({"accounts": 5})",
       400,
       not_an_export,
       {}},
      {"import record not an object",
       "POST",
       "/api/import",
       R"({"accounts": [1]})",
       400,
       not_as_it_stands + "a record of accounts is not a JSON object.",
       {}},
      {"import value is a list",
       "POST",
       "/api/import",
       R"({"accounts": [{"id": 1, "name": ["A"], "category": "bank"}]})",
       400,
       not_as_it_stands,
       {}},
      {"import column unknown",
       "POST",
       "/api/import",
       R"({"accounts": [], "snapshots": [{"date": "2025-01-01", "worth": 1}]})",
       400,
       not_as_it_stands + "table snapshots has no column named worth.",
       {}},
      {"import account without id",
       "POST",
       "/api/import",
       R"({"accounts": [{"name": "A", "category": "bank"}]})",
       400,
       not_as_it_stands + "an account has no id.",
       {}},
      {"import row without a required value",
       "POST",
       "/api/import",
       R"({"accounts": [)" + account + R"(], "cashflows": [{"account_id": 1, "amount": 5}]})",
       400,
       not_as_it_stands + "a cash flow has no date.",
       {}},
      {"import repeats a unique value",
       "POST",
       "/api/import",
       R"({"accounts": [], "snapshots": [
           {"date": "2025-01-01", "total_value": 1, "breakdown": "{}"},
           {"date": "2025-01-01", "total_value": 2, "breakdown": "{}"}]})",
       400,
       not_as_it_stands + "two snapshots have the same date.",
       {}},
      // Uploads.
      {"CSV of binary garbage", "POST", "/api/accounts/{inv}/holdings/import", "", 400,
       "This file is not text", binary_garbage()},
      {"upload without its file",
       "POST",
       "/api/accounts/{inv}/holdings/import",
       "--x\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\ny\r\n--x--\r\n",
       422,
       "field required",
       {}},
  };

  const std::string before = c.Get("/api/export")->body;
  // Shows that the export really holds accounts; comparing two empty exports later would prove
  // nothing.
  ASSERT_NE(before.find("\"accounts\":[{"), std::string::npos);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = replace_all(row.path, "{inv}", inv);
    auto send = [&]() -> httplib::Result {
      if (row.file) {
        return c.Post(path,
                      httplib::MultipartFormDataItems{{"file", *row.file, "x.csv", "text/csv"}});
      }
      // Built by hand, so that one path serves every method and a malformed body goes out as
      // written.
      httplib::Request req;
      req.method = row.method;
      req.path = path;
      req.body = row.body;
      if (row.method == std::string("POST")) {
        // rfind from position 0 is a test for a prefix. A body that opens with the boundary line
        // is sent as a form, the rest as JSON.
        bool form = row.body.rfind("--x", 0) == 0;
        req.set_header("Content-Type",
                       form ? "multipart/form-data; boundary=x" : "application/json");
      }
      return c.send(req);
    };
    httplib::Result res = send();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status) << res->body.substr(0, 300);
    // With exceptions off, an answer that is not JSON comes back as a discarded value and fails
    // with its text shown.
    auto answer = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << res->body.substr(0, 300);
    if (row.status != 200) {
      // `detail` may be a text or a list of problems; dumping it makes one search do for both, and
      // is why the expected text has to be escaped too.
      std::string detail = answer["detail"].dump();
      if (row.detail) {
        EXPECT_NE(detail.find(json_escaped(*row.detail)), std::string::npos) << detail;
      }
    } else {
      // A file with nothing in it to take is answered with the reasons, not refused.
      EXPECT_EQ(answer["imported"], 0);
      EXPECT_FALSE(answer["errors"].empty());
    }
    // Checked after each row, so the trace names the culprit. `before` is not taken anew: a row
    // that changes the store fails the ones after it as well, and the first failure is the one to
    // look at.
    EXPECT_EQ(c.Get("/api/export")->body, before);
  }
}

}  // namespace
