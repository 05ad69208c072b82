/*
 * Exercises system_fetch, and curl_fetch where libcurl is used, against an HTTP server run inside
 * the test process. Each route of the server provokes one behaviour: a status, a redirect, a
 * compressed or truncated body, a delay, or a count of the connections and of the requests held at
 * once. The tests pin the contract callers rely on: an answer with any HTTP status is a completed
 * exchange, while a failed exchange comes back as a value with status 0 and a failure kind, from
 * which market::transient decides whether asking again may help. Server binds before it starts its
 * thread and is listening by the time its constructor returns, so a test can send requests at
 * once.
 */
#include "finance_lib/market/http_fetch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/silent_listener.h"
#include "tests/support/wine.h"

namespace {

using market::FetchFailure;
using market::FetchRequest;
using market::system_fetch;

// A loopback server with a few fixed answers.
class Server {
 public:
  Server() {
    server_.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("body of " + std::string(req.matches[1]), "text/plain");
    });
    server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Hands the received headers back in the body, joined by bars, so the test can see what the
      // client sent.
      res.set_content(req.get_header_value("User-Agent") + "|" + req.get_header_value("X-Test") +
                          "|" + req.get_header_value("Accept-Encoding"),
                      "application/octet-stream");
    });
    // The address is built when a request arrives, by which time the port is known; during
    // construction of the routes it is still 0.
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", url() + "/status/200");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/hostname");
    });
    server_.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      // "hello, compressed world", gzip-compressed.
      static const unsigned char gz[] = {
          0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9,
          0xd7, 0x51, 0x48, 0xce, 0xcf, 0x2d, 0x28, 0x4a, 0x2d, 0x2e, 0x4e, 0x4d, 0x51, 0x28, 0xcf,
          0x2f, 0xca, 0x49, 0x01, 0x00, 0x08, 0x9e, 0x34, 0x35, 0x17, 0x00, 0x00, 0x00};
      res.set_header("Content-Encoding", "gzip");
      res.set_content(std::string(reinterpret_cast<const char*>(gz), sizeof gz),
                      "application/octet-stream");
    });
    server_.Get("/retry-after/(.*)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 429;
      if (req.matches[1] != "none") res.set_header("Retry-After", req.matches[1]);
      res.set_content("slow down", "text/plain");
    });
    server_.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Promises twice what it sends, then closes the connection.
      res.set_content_provider(20, "application/json",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The call at offset 0 sends ten bytes and asks to go on; the
                                 // next, at offset 10, returns false, which ends the answer ten
                                 // bytes short of the promised twenty.
                                 if (offset == 0) sink.write("{\"chart\":{\"r", 10);
                                 return offset == 0;
                               });
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      res.set_content("late", "text/plain");
    });
    server_.Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        // A client connection keeps its source port for its lifetime, so the number of distinct
        // ports is the number of connections used.
        ports_.insert(req.remote_port);
      }
      // Long enough that concurrent callers overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      res.set_content("ok", "text/plain");
    });
    server_.Get("/hold", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the connect time-out of the callers queued behind it.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      res.set_content("held", "text/plain");
    });
    server_.Get("/together", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      // The total of arrivals is not reset, so once a full set has come later callers pass
      // straight through. The wait below gives up the mutex while it lasts; without that the
      // handlers would enter one by one and the highest count would stay at 1.
      ++arrived_;
      ++in_flight_;
      most_in_flight_ = std::max(most_in_flight_, in_flight_);
      arrival_.notify_all();
      // Waits for a full set of callers, or for long enough that any held back would be here.
      arrival_.wait_for(lock, std::chrono::seconds(2),
                        [&] { return arrived_ >= market::MAX_HOST_CONNECTIONS; });
      --in_flight_;
      res.set_content("ok", "text/plain");
    });
    // Kept-alive connections hold the server's stop until they idle out.
    server_.set_keep_alive_timeout(1);
    // A server that closed a connection after a few requests would make the client open another,
    // and the test that expects ten requests over one connection would fail.
    server_.set_keep_alive_max_count(1000);
    // This callback is the one place where the listening socket is handed out; it is kept so the
    // backlog can be raised after binding. Setting it replaces the library's own socket options,
    // so address reuse is set here.
    server_.set_socket_options([this](socket_t sock) {
      listener_ = sock;
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
                   sizeof yes);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of five; eight clients connecting at once would see
    // a connection dropped and retried a second later, which a short connect time-out takes
    // for a failure.
    if (listener_ != INVALID_SOCKET) ::listen(listener_, 64);
    // The port is already bound, so url() is valid before the thread runs. The loop below waits
    // for the server to run, so that neither a request nor a stop comes too early.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    // The stop makes the listening call return; joining first would wait for ever, and destroying
    // a thread still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How many client connections `/port` was asked over.
  std::size_t connections() {
    std::lock_guard lock(mu_);
    return ports_.size();
  }
  // The most `/together` requests the server held at once.
  long most_in_flight() {
    std::lock_guard lock(mu_);
    return most_in_flight_;
  }
  void forget_connections() {
    std::lock_guard lock(mu_);
    ports_.clear();
  }

 private:
  // Guards the set of ports and the three counters, which handlers on the server's worker threads
  // change while the test thread reads them.
  std::mutex mu_;
  std::set<int> ports_;
  std::condition_variable arrival_;
  long arrived_ = 0;
  long in_flight_ = 0;
  long most_in_flight_ = 0;
  httplib::Server server_;
  std::thread thread_;
  socket_t listener_ = INVALID_SOCKET;
  int port_ = 0;
};

FetchRequest get(const std::string& url) {
  FetchRequest r;
  r.url = url;
  return r;
}

TEST(CurlFetch, AnyStatusIsACompletedExchange) {
  Server s;
  for (int status : {200, 404, 429, 503}) {
    SCOPED_TRACE(status);
    auto r = system_fetch(get(s.url() + "/status/" + std::to_string(status)));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "body of " + std::to_string(status));
    // ok() says that an answer came back, success() also that its status is a good one: a 404 is
    // ok but no success.
    EXPECT_EQ(r.success(), status == 200);
  }
}

TEST(CurlFetch, SendsHeadersFollowsRedirectsAndDecodesGzip) {
  Server s;
  FetchRequest req = get(s.url() + "/echo");
  req.headers = {{"User-Agent", "agent/1.0"}, {"X-Test", "yes"}};
  auto echo = system_fetch(req);
  ASSERT_TRUE(echo.ok()) << echo.error;
  EXPECT_TRUE(echo.body.starts_with("agent/1.0|yes|")) << echo.body;
  if (!test_support::under_wine()) {
    // The request names no Accept-Encoding, so finding gzip there shows that the fetch offers it
    // by itself.
    EXPECT_NE(echo.body.find("gzip"), std::string::npos) << echo.body;
  }

  auto moved = system_fetch(get(s.url() + "/moved"));
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, "body of 200");

  if (test_support::under_wine()) GTEST_SKIP() << "Wine's WinHTTP decodes no gzip";
  auto gz = system_fetch(get(s.url() + "/gzip"));
  EXPECT_EQ(gz.status, 200);
  EXPECT_EQ(gz.body, "hello, compressed world");
}

TEST(CurlFetch, FailuresAreValuesNotExceptions) {
  Server s;
  struct Row {
    const char* name;
    std::string url;
    FetchFailure failure;
  };
  // A connection refused and a body cut short may pass, so they count as transient. A bad URL or a
  // protocol other than HTTP would fail the same way again, also when it is reached through a
  // redirect.
  const Row cases[] = {
      {"refused connection", "http://127.0.0.1:9/", FetchFailure::connect},
      {"body cut short", s.url() + "/cut", FetchFailure::cut_short},
      {"not a URL", "::nonsense::", FetchFailure::refused},
      {"file protocol", "file:///etc/hostname", FetchFailure::refused},
      {"redirect to a file", s.url() + "/to-file", FetchFailure::refused},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Wine's WinHTTP follows a file: location as a path on the same server (Windows refuses
    // it); neither reads a file.
    if (test_support::under_wine() && row.failure == FetchFailure::refused &&
        row.url.ends_with("/to-file")) {
      continue;
    }
    auto r = system_fetch(get(row.url));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.success());
    // The cut body's status line did arrive, yet the status is still 0: a half-received answer
    // must not look like a completed one.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.failure, row.failure) << r.error;
    EXPECT_EQ(market::transient(r), row.failure != FetchFailure::refused);
  }
}

TEST(CurlFetch, StalledServerHitsTheReadTimeout) {
  if (test_support::under_wine()) GTEST_SKIP() << "Wine's WinHTTP ignores receive time-outs";
  Server s;
  FetchRequest req = get(s.url() + "/slow");
  // Well under the 2.5 seconds the route sleeps, so the time-out comes first.
  req.read_timeout = std::chrono::seconds(1);
  auto r = system_fetch(req);
  EXPECT_FALSE(r.ok());
  // Leaves out the first letter so that either capitalisation matches.
  EXPECT_NE(r.error.find("imeout"), std::string::npos) << r.error;
  EXPECT_EQ(r.failure, FetchFailure::timed_out);
  EXPECT_TRUE(market::transient(r));
}

TEST(CurlFetch, AServerThatTakesTheConnectionButNeverAnswersTimesOut) {
  if (test_support::under_wine()) GTEST_SKIP() << "Wine's WinHTTP ignores receive time-outs";
  test_support::SilentListener silent;
  FetchRequest req = get(silent.url() + "/v8/finance/chart/AAPL");
  req.read_timeout = std::chrono::seconds(1);
  auto r = system_fetch(req);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.failure, FetchFailure::timed_out) << r.error;
  EXPECT_TRUE(market::transient(r));
}

// libcurl's own: one multi handle shares connections under a cap per host, and extra
// certificates come from a file. WinHTTP keeps its own connections and trusts the system's store.
#ifndef _WIN32
TEST(CurlFetch, ConnectionsAreReusedAndCappedPerHost) {
  Server s;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(curl_fetch(get(s.url() + "/port")).success());
  // Each request waits for the one before it, so all ten can use the same connection; a second
  // port would mean that it was dropped between requests.
  EXPECT_EQ(s.connections(), 1u);

  s.forget_connections();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&] { good += curl_fetch(get(s.url() + "/port")).success(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 24);
  // An upper bound, not an exact count, because a freed connection may serve several of the 24
  // callers.
  EXPECT_LE(s.connections(), static_cast<std::size_t>(market::MAX_HOST_CONNECTIONS));
}

TEST(CurlFetch, CallersBeyondTheCapWaitWithoutTheirConnectTimeOutRunning) {
  // Three rounds of eight slow answers: each caller of the later rounds waits longer for a
  // connection than its connect time-out allows for connecting.
  Server s;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::string> failures;
  for (int t = 0; t < 3 * market::MAX_HOST_CONNECTIONS; ++t) {
    threads.emplace_back([&] {
      FetchRequest req = get(s.url() + "/hold");
      // Half of the 600 ms an answer takes. A caller in the third round waits about 1200 ms for a
      // free connection, so it would fail if its connect time-out ran while it was queued.
      req.connect_timeout = std::chrono::milliseconds(300);
      auto r = curl_fetch(req);
      if (!r.success()) {
        std::lock_guard lock(mu);
        failures.push_back(r.error);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Comparing the list itself, and not its size, prints the error texts when the test fails.
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(CurlFetch, PlainHttpCallersConnectAtOnceWithoutWaitingForTheFirstAnswer) {
  // Over plain HTTP nothing is multiplexed, so eight callers at once open eight connections
  // at once rather than waiting to learn whether the first connection could carry them all.
  Server s;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < market::MAX_HOST_CONNECTIONS; ++t) {
    threads.emplace_back([&] { good += curl_fetch(get(s.url() + "/together")).success(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), market::MAX_HOST_CONNECTIONS);
  // Equality checks both sides: fewer would mean that callers were held back, more that the cap
  // was broken.
  EXPECT_EQ(s.most_in_flight(), market::MAX_HOST_CONNECTIONS);
}

TEST(CurlFetch, ExtraCertificatesThatCannotBeReadFailTheRequest) {
  Server s;
  FetchRequest req = get(s.url() + "/status/200");
  // The request is plain HTTP and needs no certificate, yet an unreadable file still fails it, so
  // a wrong setting shows up at once.
  req.ca_file = "/nonexistent/extra.pem";
  auto r = curl_fetch(req);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.failure, FetchFailure::refused);
}
#endif

TEST(CurlFetch, ReadsRetryAfter) {
  Server s;
  struct Row {
    const char* header;  // "none": no header
    std::optional<std::chrono::seconds> want;
  };
  // A header of 0 means that asking again at once is allowed and must stay distinct from no
  // header, which gives no value.
  const Row cases[] = {
      {"3", std::chrono::seconds(3)},
      {"0", std::chrono::seconds(0)},
      {"120", std::chrono::seconds(120)},
      {"none", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.header);
    auto r = system_fetch(get(s.url() + "/retry-after/" + row.header));
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.retry_after, row.want);
  }
}

TEST(FetchOutcome, WhichFailuresMayPass) {
  struct Row {
    const char* name;
    market::FetchResult result;
    bool transient;
  };
  // Each result lists its error text, status, body and, where the exchange failed, the failure
  // kind. Among the client errors just 408 and 429 may pass; the other 4xx rows are final answers.
  const Row cases[] = {
      {"404", {"", 404, ""}, false},
      {"400", {"", 400, ""}, false},
      {"403", {"", 403, ""}, false},
      {"408", {"", 408, ""}, true},
      {"429", {"", 429, ""}, true},
      {"500", {"", 500, ""}, true},
      {"503", {"", 503, ""}, true},
      {"unknown host", {"no such host", 0, "", FetchFailure::resolve}, true},
      {"refused", {"bad URL", 0, "", FetchFailure::refused}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(market::transient(row.result), row.transient);
  }
}

TEST(CurlFetch, ConcurrentCallers) {
  Server s;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = system_fetch(get(s.url() + "/status/200"));
        if (r.success() && r.body == "body of 200") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

}  // namespace
