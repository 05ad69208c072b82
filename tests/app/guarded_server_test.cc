#include "app/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/service.h"
#include "tests/support/test_service.h"

namespace {

using namespace std::chrono_literals;

// The service behind a GuardedServer with `limits`, on a loopback port the system chose.
class Guarded {
 public:
  explicit Guarded(app::ServerLimits limits, bool lock_gate = false) : server_(limits) {
    auto options = test_support::test_options(dir_.path);
    options.lock_gate = lock_gate;
    svc_ = app::create_service(options);
    app::attach(*svc_, server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Guarded() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

 private:
  test_support::TempDir dir_;
  std::unique_ptr<app::Service> svc_;
  app::GuardedServer server_;
  std::thread thread_;
  int port_ = 0;
};

// A connected client socket whose reads give up after 10 s, so no test can hang on one.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the server sends until it closes the connection (or 10 s pass without a byte);
// `closed` tells which.
std::string read_to_close(int fd, bool* closed = nullptr) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  if (closed) *closed = n == 0;
  return out;
}

// The status code of the first answer in `text`, or 0 when there is none.
int status_of(const std::string& text) {
  if (text.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(text.substr(9, 3));
}

// The answer to one whole request on a connection of its own.
std::string answer(int port, const std::string& request) {
  int fd = connect_to(port);
  std::string out = send_all(fd, request) ? read_to_close(fd) : "";
  ::close(fd);
  return out;
}

TEST(GuardedServer, HeadersPastTheirSizeOrLineCountAreRefused) {
  app::ServerLimits limits;
  limits.max_header_bytes = 4096;
  limits.max_header_lines = 20;
  Guarded g(limits);
  const std::string get = "GET /api/version HTTP/1.1\r\n" + g.host();
  struct Row {
    const char* name;
    std::string headers;
    int status;
  } rows[] = {
      {"plain", "", 200},
      {"just under the size", "X-Pad: " + std::string(3900, 'a') + "\r\n", 200},
      {"over the size",
       "X-Pad: " + std::string(2000, 'a') + "\r\nX-Pad: " + std::string(2100, 'a') + "\r\n", 400},
      {"15 more lines: 19 in all",
       [] {
         std::string h;
         for (int i = 0; i < 15; ++i) h += "X-N: " + std::to_string(i) + "\r\n";
         return h;
       }(),
       200},
      {"20 more lines",
       [] {
         std::string h;
         for (int i = 0; i < 20; ++i) h += "X-N: " + std::to_string(i) + "\r\n";
         return h;
       }(),
       400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = answer(g.port(), get + row.headers + "Connection: close\r\n\r\n");
    EXPECT_EQ(status_of(text), row.status) << text.substr(0, 200);
  }
}

TEST(GuardedServer, MegabytesOfHeadersAreNotReadToTheEnd) {
  Guarded g(app::ServerLimits{});
  int fd = connect_to(g.port());
  ASSERT_TRUE(send_all(fd, "GET /api/version HTTP/1.1\r\n" + g.host()));
  // The server stops reading at its cap and closes; sending then fails long before 64 MB.
  const std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
  size_t sent = 0;
  while (sent < (64u << 20) && send_all(fd, line)) sent += line.size();
  EXPECT_LT(sent, 64u << 20);
  ::close(fd);
}

TEST(GuardedServer, HeadersSentTooSlowlyAreCutOffAtTheDeadline) {
  app::ServerLimits limits;
  limits.header_deadline = 1s;
  Guarded g(limits);
  int fd = connect_to(g.port());
  ASSERT_TRUE(send_all(fd, "GET /api/version HTTP/1.1\r\n" + g.host()));
  // A header line every 200 ms would go on for 20 s; the server ends it after about one.
  int lines = 0;
  for (; lines < 100; ++lines) {
    std::this_thread::sleep_for(200ms);
    if (!send_all(fd, "X-Slow: " + std::to_string(lines) + "\r\n")) break;
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0) break;  // an answer, or the close
  }
  EXPECT_LT(lines, 100);
  ::close(fd);
}

TEST(GuardedServer, IdleKeptAliveConnectionIsClosed) {
  app::ServerLimits limits;
  limits.keep_alive_idle = 200ms;
  Guarded g(limits);
  int fd = connect_to(g.port());
  ASSERT_TRUE(send_all(fd, "GET /api/version HTTP/1.1\r\n" + g.host() + "\r\n"));
  // The one answer, then the close once the connection has been idle (not the client's 10 s).
  bool closed = false;
  std::string text = read_to_close(fd, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(status_of(text), 200);
  EXPECT_EQ(text.find("HTTP/1.1", 1), std::string::npos);
  ::close(fd);
}

TEST(GuardedServer, KeepAliveHeaderPromisesNoLongerThanTheIdleClose) {
  // A client that believed a longer promise would reuse the connection after the close, and a
  // POST sent into a closed socket is lost.
  app::ServerLimits limits;
  limits.keep_alive_idle = 3s;
  Guarded g(limits);
  int fd = connect_to(g.port());
  ASSERT_TRUE(send_all(fd, "GET /api/version HTTP/1.1\r\n" + g.host() + "\r\n"));
  const std::string text = read_to_close(fd);
  EXPECT_NE(text.find("Keep-Alive: timeout=3,"), std::string::npos) << text;
  ::close(fd);
}

TEST(GuardedServer, AnEmptyOriginIsSeenAndRefused) {
  Guarded g(app::ServerLimits{});
  const std::string own = "http://127.0.0.1:" + std::to_string(g.port());
  struct Row {
    const char* name;
    std::string origin_lines;
    int status;
  } rows[] = {
      {"no Origin", "", 200},
      {"our own Origin", "Origin: " + own + "\r\n", 200},
      {"empty Origin", "Origin:\r\n", 403},
      {"blank Origin", "origin: \t \r\n", 403},
      {"our own and an empty one", "Origin: " + own + "\r\nOrigin:\r\n", 403},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = answer(g.port(), "GET /api/version HTTP/1.1\r\n" + g.host() +
                                            row.origin_lines + "Connection: close\r\n\r\n");
    EXPECT_EQ(status_of(text), row.status) << text.substr(0, 200);
  }
}

// A request its headers refuse is answered at once, before a byte of its body arrives, and
// its connection closed: the body is never read, and never taken for the next request.
TEST(GuardedServer, RefusalsComeBeforeTheBody) {
  struct Row {
    const char* name;
    bool lock_gate;
    std::string head;  // after the request line and Host
    int status;
  } rows[] = {
      {"another site's page posts 120 MB", false,
       "Origin: https://evil.example\r\nContent-Length: 125829120\r\n", 403},
      {"a cross-site no-cors post", false,
       "Sec-Fetch-Site: cross-site\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n",
       403},
      {"while locked", true, "Content-Type: application/json\r\nContent-Length: 100\r\n", 401},
      {"2 MB to a JSON route", false,
       "Content-Type: application/json\r\nContent-Length: 2097152\r\n", 413},
      {"a body of unannounced length to a JSON route", false,
       "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n", 411},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Guarded g(app::ServerLimits{}, row.lock_gate);
    int fd = connect_to(g.port());
    ASSERT_TRUE(send_all(fd, "POST /api/accounts HTTP/1.1\r\n" + g.host() + row.head + "\r\n"));
    bool closed = false;
    std::string text = read_to_close(fd, &closed);
    EXPECT_EQ(status_of(text), row.status) << text.substr(0, 200);
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  // An upload route takes a body past the JSON limit (here refused later, for want of a file).
  Guarded g(app::ServerLimits{});
  const std::string form = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n" +
                           std::string(2u << 20, 'a') + "\r\n--b--\r\n";
  std::string text = answer(g.port(), "POST /api/accounts/1/holdings/csv/preview HTTP/1.1\r\n" +
                                          g.host() +
                                          "Content-Type: multipart/form-data; boundary=b\r\n"
                                          "Connection: close\r\nContent-Length: " +
                                          std::to_string(form.size()) + "\r\n\r\n" + form);
  EXPECT_NE(status_of(text), 413) << text.substr(0, 200);
  EXPECT_NE(status_of(text), 0);
}

TEST(GuardedServer, ABodyDrippedTooSlowlyIsCutOff) {
  app::ServerLimits limits;
  limits.body_grace = 500ms;
  limits.min_body_rate = 100;  // bytes a second
  Guarded g(limits);
  int fd = connect_to(g.port());
  ASSERT_TRUE(send_all(fd, "POST /api/accounts HTTP/1.1\r\n" + g.host() +
                               "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n"));
  // A byte every 100 ms would take 100 s; the server ends it after about a second.
  int bytes = 0;
  for (; bytes < 1000; ++bytes) {
    std::this_thread::sleep_for(100ms);
    if (!send_all(fd, " ")) break;
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0) break;  // an answer, or the close
  }
  EXPECT_LT(bytes, 100);
  ::close(fd);
}

// Past the cap, a new connection closes the one that has waited longest on its client; the
// new one is served.
TEST(GuardedServer, PastTheCapTheOldestWaitingConnectionMakesRoom) {
  app::ServerLimits limits;
  limits.max_connections = 4;
  limits.workers = 8;
  Guarded g(limits);
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(connect_to(g.port()));
    std::this_thread::sleep_for(20ms);  // each older than the next
  }
  std::string text = answer(g.port(), "GET /api/version HTTP/1.1\r\n" + g.host() +
                                          "Connection: close\r\n\r\n");
  EXPECT_EQ(status_of(text), 200);
  bool closed = false;
  EXPECT_EQ(read_to_close(idle[0], &closed), "");
  EXPECT_TRUE(closed) << "the oldest idle connection was closed";
  char byte;
  EXPECT_LT(::recv(idle[3], &byte, 1, MSG_DONTWAIT), 0) << "the newest is still open";
  for (int fd : idle) ::close(fd);
}

// A Range of one part or of many, overlapping or not, gets the whole file.
TEST(GuardedServer, ARangeOfSeveralPartsGetsTheWholeFile) {
  Guarded g(app::ServerLimits{});
  const std::string whole = answer(g.port(), "GET /app.js HTTP/1.1\r\n" + g.host() +
                                                 "Connection: close\r\n\r\n");
  ASSERT_EQ(status_of(whole), 200);
  const std::size_t size = whole.size() - whole.find("\r\n\r\n") - 4;
  std::string thousand = "bytes=0-";
  for (int i = 0; i < 1000; ++i) thousand += ",0-" + std::to_string(size - 1);
  struct Row {
    const char* name;
    std::string range;
    int status;
    std::size_t body;
  } rows[] = {
      {"one part", "bytes=0-9", 200, size},
      {"two parts", "bytes=0-9,20-29", 200, size},
      {"a thousand overlapping parts", thousand, 200, size},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = answer(g.port(), "GET /app.js HTTP/1.1\r\n" + g.host() + "Range: " +
                                            row.range + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(text), row.status);
    EXPECT_EQ(text.size() - text.find("\r\n\r\n") - 4, row.body);
  }
}

TEST(GuardedServer, EmptyOriginTable) {
  struct Row {
    const char* raw;
    bool empty_origin;
  } rows[] = {
      {"GET / HTTP/1.1\r\nOrigin:\r\n\r\n", true},
      {"GET / HTTP/1.1\nORIGIN:   \n\n", true},
      {"GET / HTTP/1.1\r\nOrigin: x\r\n\r\n", false},
      {"GET /Origin: HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX-Origin:\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\r\nOrigin:", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(app::detail::has_empty_origin(row.raw), row.empty_origin);
  }
}

}  // namespace
