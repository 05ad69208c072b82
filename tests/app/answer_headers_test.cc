/*
 * Checks that the service's answers carry the same protective headers whatever produced them: a
 * route, a static file, a refusal, the lock or the HTTP library itself. Tables of requests go
 * through check_rows, which compares each status and passes the headers on to
 * expect_answer_headers. Malformed input goes over a raw connection and is checked as text.
 */
#include "app/answer_headers.h"

#include <gtest/gtest.h>

#include "tests/support/raw_http.h"
#include "tests/support/test_service.h"

namespace {

using test_support::raw_answer;
using test_support::StartHook;
using test_support::TestService;

void expect_answer_headers(const httplib::Headers& headers) {
  const std::pair<const char*, const char*> expected[] = {
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy",
       "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    // Exactly once: a second copy could carry a weaker value.
    ASSERT_EQ(headers.count(name), 1u);
    // The count above has to come first: it guarantees that find has an entry to point to.
    EXPECT_EQ(headers.find(name)->second, value);
  }
}

struct Row {
  const char* name;
  const char* method;
  const char* path;
  httplib::Headers headers;
  std::string body;
  int status;
};

void check_rows(TestService& ts, const std::vector<Row>& rows) {
  auto c = ts.client();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    httplib::Request req;
    req.method = row.method;
    req.path = row.path;
    req.headers = row.headers;
    req.body = row.body;
    // A row without a body sends no content type, as a plain read would.
    if (!row.body.empty()) req.set_header("Content-Type", "application/json");
    auto res = c.send(req);
    // Without an answer the function ends here, and the remaining rows are not tried.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    expect_answer_headers(res->headers);
  }
}

TEST(AnswerHeaders, EveryAnswerWhileUnlocked) {
  // Lowers the limit to 1024 bytes, so the 4096 spaces below give 413 while the one-byte broken
  // body still reaches the reader and gives 422.
  TestService ts([](app::ServiceOptions& o) { o.max_request_bytes = 1024; });
  check_rows(ts, {
                     {"api read", "GET", "/api/accounts", {}, "", 200},
                     {"page", "GET", "/", {}, "", 200},
                     {"static file", "GET", "/app.js", {}, "", 200},
                     {"lock page", "GET", "/lock.html", {}, "", 200},
                     {"not found", "GET", "/api/nothing-here", {}, "", 404},
                     {"method not allowed", "PATCH", "/api/accounts", {}, "", 405},
                     {"body not json", "POST", "/api/accounts", {}, "{", 422},
                     {"foreign host", "GET", "/api/accounts", {{"Host", "evil.example"}}, "", 403},
                     {"body too large", "POST", "/api/accounts", {}, std::string(4096, ' '), 413},
                 });
}

TEST(AnswerHeaders, GateAnswersWhileLocked) {
  // Skipping the start hook leaves the service locked, so the gate answers first.
  TestService ts({}, StartHook::skip);
  check_rows(ts, {
                     {"api is refused", "GET", "/api/summary", {}, "", 401},
                     {"page is redirected", "GET", "/", {}, "", 307},
                     {"lock status passes", "GET", "/api/lock/status", {}, "", 200},
                 });
}

TEST(AnswerHeaders, RequestsTheLibraryRefusesItself) {
  TestService ts;
  // Sent as raw bytes because an HTTP client cannot produce a line that is not a request.
  std::string answer = raw_answer(ts.port(), "NOT A REQUEST\r\n\r\n");
  ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request");
  // The extra 2 keeps the line end of the last header, so the searches below match a header in any
  // position.
  std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  EXPECT_NE(head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << head;
}

}  // namespace
