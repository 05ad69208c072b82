/*
 * Drives the lock endpoints and the request gate over HTTP against a running test service, and
 * checks the answers, the effect on other paths and the files left in the data directory. Most
 * tests read the state back through the status endpoint and probe the gate with an API path that
 * has no route: 404 means the request got through, 401 that it was refused. Tests about time move
 * a clock by hand. Some skip the start-up step in order to begin locked, since that step unlocks a
 * service without a PIN.
 */
#include "app/lock_routes.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "app/service.h"
#include "auth/lock.h"
#include "auth/lock_internal.h"
#include "auth/pin.h"
#include "auth/pin_internal.h"
#include "tests/support/test_service.h"

namespace {

namespace fs = std::filesystem;
using test_support::StartHook;
using test_support::TestService;

// Where a FakeClock starts, in seconds, so that tests can give their times as offsets from it.
constexpr double T0 = 1'700'000'000.0;

// A clock the test moves by hand, shared with the service's lock state.
struct FakeClock {
  // Shared ownership keeps the value alive for as long as the installed function needs it, and the
  // atomic lets the test change the time while the service reads it from another thread.
  std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(T0);
  void set(double t) { now->store(t); }
  // Installs the clock in a test service's options.
  std::function<void(app::ServiceOptions&)> install() const {
    // Captures the shared pointer and not the time itself, so a later set() reaches a service that
    // is already running.
    return [now = now](app::ServiceOptions& o) { o.wall_clock = [now] { return now->load(); }; };
  }
};

httplib::Result post(httplib::Client& c, const std::string& path, const std::string& body) {
  return c.Post(path, body, "application/json");
}

// The JSON library escapes the tabs and newlines that some tests put around a PIN; pasted into the
// text by hand they would make the body invalid.
std::string pin_body(const std::string& pin) { return nlohmann::json{{"pin", pin}}.dump(); }

// Returns the body as raw text, so comparing it also fixes the order of the members. A failed
// request gives a text that equals no expected status, which fails the comparison instead of
// dereferencing an empty result.
std::string status_body(httplib::Client& c) {
  auto res = c.Get("/api/lock/status");
  if (!res || res->status != 200) return "request failed";
  return res->body;
}

// Reads in binary so that records compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LockRoutes, RegisteredFirstInTableOrder) {
  TestService ts;
  const auto& routes = ts.service().routes;
  const char* expected[][3] = {{"GET", "/api/lock/status", "lock_status"},
                               {"POST", "/api/lock/lock", "lock_now"},
                               {"POST", "/api/lock/unlock-native", "unlock_native"},
                               {"POST", "/api/lock/unlock-pin", "unlock_pin"},
                               {"POST", "/api/lock/set-pin", "set_pin"}};
  // An assertion, not an expectation: with a shorter table the loop would read past its end.
  ASSERT_GE(routes.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i][2]);
    EXPECT_EQ(routes[i].method, expected[i][0]);
    EXPECT_EQ(routes[i].pattern, expected[i][1]);
    EXPECT_EQ(routes[i].name, expected[i][2]);
  }
}

// Sends each path through the gate while the state is locked. For a row that passes, the status is
// what lies behind the gate, so a 404 there is a success: "/api/lockdown" begins with the open
// prefix "/api/lock", gets through and finds no route, while "/api/loc" falls short of the prefix
// and is refused with 401.
TEST(LockGate, WhileLockedOnlyTheLockPageAndItsAssetsPass) {
  TestService ts({}, StartHook::skip);  // as created: locked
  auto c = ts.client();
  // API paths are refused with a plain 401, which a script can act on, while other paths are sent
  // to the lock page with a 307.
  enum Outcome { refused, redirected, passes };
  struct Row {
    const char* method;
    const char* path;
    Outcome outcome;
    int pass_status;  // the status once through the gate
  } rows[] = {
      {"GET", "/", redirected, 0},
      {"HEAD", "/", redirected, 0},
      {"GET", "/?next=1", redirected, 0},
      {"GET", "/index.html", redirected, 0},
      {"GET", "/Lock.html", redirected, 0},  // tests are case-sensitive
      {"GET", "/lock.html/", redirected, 0},
      {"GET", "/font/x", redirected, 0},
      {"GET", "/api/summary", refused, 0},
      {"DELETE", "/api/accounts/1", refused, 0},
      {"POST", "/api/accounts", refused, 0},
      {"GET", "/api", refused, 0},
      {"GET", "/apiary", refused, 0},  // a plain text prefix of "/api"
      {"GET", "/api/loc", refused, 0},
      {"GET", "/lock.html", passes, 200},
      {"GET", "/lock.html?x=1", passes, 200},
      {"GET", "/style.css", passes, 200},
      {"GET", "/app.js", passes, 200},
      {"GET", "/favicon.ico", passes, 200},
      {"GET", "/vendor/lib.js", passes, 404},
      {"GET", "/js/x.png", passes, 404},
      {"GET", "/js/main.js", passes, 200},
      {"GET", "/fonts/a.woff2", passes, 404},
      {"GET", "/api/lock/status", passes, 200},
      {"GET", "/api/lock", passes, 404},
      {"GET", "/api/lockdown", passes, 404},  // prefixes are text, not path segments
      {"GET", "/fontsy", passes, 404},
      {"GET", "/vendorish", passes, 404},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.path);
    httplib::Request req;
    req.method = row.method;
    req.path = row.path;
    // The body and its type make the POST well formed, so that the lock is what refuses it.
    if (std::string(row.method) == "POST") {
      req.body = "{}";
      req.set_header("Content-Type", "application/json");
    }
    auto res = c.send(req);
    ASSERT_TRUE(res);
    switch (row.outcome) {
      case refused:
        EXPECT_EQ(res->status, 401);
        EXPECT_EQ(res->body, "locked");
        EXPECT_FALSE(res->has_header("Cache-Control"));
        break;
      case redirected:
        EXPECT_EQ(res->status, 307);
        EXPECT_EQ(res->get_header_value("Location"), "/lock.html");
        EXPECT_FALSE(res->has_header("Cache-Control"));
        break;
      case passes:
        EXPECT_EQ(res->status, row.pass_status);
        break;
    }
  }
  // Nothing above unlocked the state or counted as activity.
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":false})");
  // With the start-up step skipped, the time of the last activity is still zero, and a single
  // counted request would have changed it.
  EXPECT_EQ(auth::detail::last_activity(ts.service().lock_state), 0.0);
}

// The idle lock engages only when something could open it again: here, a PIN.
void set_pin_behind_the_start(TestService& ts) {
  // Stored past the endpoint, because setting a PIN over HTTP counts as activity and would restart
  // the idle time. It has to follow the start, since a service that finds a PIN when it starts
  // stays locked.
  ASSERT_TRUE(auth::set_pin(ts.service().lock_state.pin(), "8642").ok);
}

// The limit is more than 300 seconds since the last gated request. The request at 299 moves the
// starting point, so the one at 599 is exactly 300 seconds later, passes and moves it again. At
// 900 the gap is 301 seconds and the gate refuses. Had the lock page's requests at 800 counted,
// the gap would have been only 100 seconds.
TEST(LockGate, IdleLockEngagesAfterMoreThanFiveMinutesWithoutAGatedRequest) {
  FakeClock clock;
  TestService ts(clock.install());  // no PIN: the start-up rule unlocks at T0
  set_pin_behind_the_start(ts);
  auto c = ts.client();
  auto gated = [&] {
    auto res = c.Get("/api/nothing");  // passes the gate as 404, or is refused as 401
    return res ? res->status : -1;
  };
  EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":true})");
  clock.set(T0 + 299);
  EXPECT_EQ(gated(), 404);  // passes and restarts the idle time
  clock.set(T0 + 599);
  EXPECT_EQ(gated(), 404);  // exactly 300 s idle still passes
  clock.set(T0 + 800);
  // The lock page's own requests never count as activity.
  EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":true})");
  EXPECT_EQ(c.Get("/lock.html")->status, 200);
  EXPECT_EQ(c.Get("/app.js")->status, 200);
  clock.set(T0 + 900);  // 301 s after the last gated request
  EXPECT_EQ(gated(), 401);
  EXPECT_EQ(c.Get("/")->status, 307);
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
}

// An idle hour does not lock the service, because without a PIN or a native prompt there would be
// no way back in. Once a PIN is set the usual limit applies: the last gated request is at 7200, so
// the one at 7501 comes 301 seconds later and is refused.
TEST(LockGate, NoIdleLockWhenNothingCouldUnlock) {
  FakeClock clock;
  TestService ts(clock.install());  // no PIN, and this system has no device-owner prompt
  auto c = ts.client();
  clock.set(T0 + 3600);
  EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":false})");
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);

  // A PIN set after a long idle stretch counts as activity: the next page is not locked at once.
  clock.set(T0 + 7200);
  auto res = post(c, "/api/lock/set-pin", pin_body("8642"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true,"message":"PIN set."})");
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);
  clock.set(T0 + 7200 + 301);
  EXPECT_EQ(c.Get("/api/nothing")->status, 401);
}

// A lock that is asked for does not depend on a way to open it again, unlike the idle lock, which
// stays off until a PIN exists.
TEST(LockGate, LockAskedForHoldsWithoutAPin) {
  TestService ts;
  auto c = ts.client();
  ASSERT_EQ(c.Get("/api/nothing")->status, 404);
  ASSERT_EQ(c.Post("/api/lock/lock")->status, 200);
  EXPECT_EQ(c.Get("/api/nothing")->status, 401);
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":false})");
}

// Reading the status does more than report: it compares the idle time with the limit and engages
// the lock. Back at T0 the idle time would be zero again, so the 401 shows that the lock is
// remembered and not worked out afresh for each request.
TEST(LockGate, StatusAloneEngagesTheIdleLock) {
  FakeClock clock;
  TestService ts(clock.install());
  set_pin_behind_the_start(ts);
  auto c = ts.client();
  clock.set(T0 + 301);
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
  clock.set(T0);  // the idle lock, once engaged, stays
  EXPECT_EQ(c.Get("/api/nothing")->status, 401);
}

// With the gate off, requests are neither refused nor noted as activity. Had the request at 200
// counted, the state would have been idle for only 101 seconds at 301; it reports itself locked
// because the idle time still runs from T0.
TEST(LockGate, NotEnforcedWhenSwitchedOff) {
  test_support::TempDir root;
  fs::create_directories(root.path / "static");
  FakeClock clock;
  // Kept as a function of its own so that the options below can combine the clock with other
  // settings.
  auto install = clock.install();
  TestService ts([&](app::ServiceOptions& o) {
    install(o);
    o.lock_gate = false;
    o.app_root = root.path;
  });
  set_pin_behind_the_start(ts);
  auto c = ts.client();
  clock.set(T0 + 200);
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);
  clock.set(T0 + 301);
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);  // never refused...
  // ...and no request counted as activity, so the state itself has gone idle.
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);
}

// The first probe shows that the service starts open, so the 401 later on is the work of the
// endpoint.
TEST(LockRoutes, LockNow) {
  TestService ts;
  auto c = ts.client();
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);
  auto res = c.Post("/api/lock/lock");  // no body at all
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(c.Get("/api/nothing")->status, 401);
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":false})");
}

// Each row sets a PIN, spoils its key, locks, and expects the unlock to answer 409 instead of
// calling the PIN wrong. The rows then part: with the key gone a new PIN can be set and used,
// while a damaged or unreadable key still answers 409, and the row ends there.
TEST(LockRoutes, LostOrDamagedPinKeyIsExplainedNotReplaced) {
  enum Change { removed, damaged, unreadable };
  struct Row {
    const char* name;
    Change change;
    int set_pin_status;  // setting a new PIN while unlocked
  } rows[] = {{"key removed", removed, 200},
              {"key truncated", damaged, 409},
              {"key is a directory", unreadable, 409}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without an installation key the key is generated into the data directory.
    TestService ts([](app::ServiceOptions& o) { o.settings.pin_key.reset(); });
    auto c = ts.client();
    ASSERT_EQ(post(c, "/api/lock/set-pin", pin_body("2580"))->status, 200);
    const fs::path key = ts.data_dir() / "pin_key";
    // The good key goes in every row. Two rows then put something useless at the same path: a file
    // of five bytes, or a directory, which cannot be read as a file.
    fs::remove(key);
    if (row.change == damaged) std::ofstream(key) << "short";
    if (row.change == unreadable) fs::create_directory(key);
    post(c, "/api/lock/lock", "");

    auto res = post(c, "/api/lock/unlock-pin", pin_body("2580"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(nlohmann::json::parse(res->body)["detail"], auth::PIN_KEY_UNUSABLE_MESSAGE);
    EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
    // No key was made in its place, and the attempt was not counted as a wrong PIN.
    EXPECT_EQ(row.change == removed, !fs::exists(key));
    EXPECT_FALSE(fs::exists(ts.data_dir() / "pin_failures.json"));

    // Unlocked another way, a new PIN can be set where the key was only lost.
    auth::unlock(ts.service().lock_state);
    res = post(c, "/api/lock/set-pin", pin_body("1357"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.set_pin_status);
    if (row.set_pin_status == 409) continue;
    post(c, "/api/lock/lock", "");
    EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("1357"))->body,
              R"({"ok":true,"message":"Unlocked"})");
  }
}

// Removing the PIN while unlocked leaves the data directory as if none had been set, also when
// its key was damaged, so a new PIN can be set afterwards.
TEST(LockRoutes, RemovePinWhileUnlocked) {
  // Without an installation key the service keeps its key in the data directory, where the test
  // can damage it and later check that it is gone.
  TestService ts([](app::ServiceOptions& o) { o.settings.pin_key.reset(); });
  auto c = ts.client();
  EXPECT_EQ(post(c, "/api/lock/remove-pin", "")->body,
            R"({"ok":false,"message":"No PIN is set."})");
  ASSERT_EQ(post(c, "/api/lock/set-pin", pin_body("2580"))->status, 200);
  post(c, "/api/lock/lock", "");
  // While locked, removal is refused and the record stays; otherwise removing the PIN would do in
  // place of entering it.
  auto res = post(c, "/api/lock/remove-pin", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_TRUE(fs::exists(ts.data_dir() / "pin.json"));

  auth::unlock(ts.service().lock_state);
  std::ofstream(ts.data_dir() / "pin_key") << "short";  // damaged: no PIN could be checked
  EXPECT_EQ(post(c, "/api/lock/remove-pin", "")->body,
            R"({"ok":true,"message":"PIN removed."})");
  EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":false})");
  for (const char* gone : {"pin.json", "pin_key", "pin_failures.json"}) {
    EXPECT_FALSE(fs::exists(ts.data_dir() / gone)) << gone;
  }
  EXPECT_EQ(post(c, "/api/lock/set-pin", pin_body("1357"))->body,
            R"({"ok":true,"message":"PIN set."})");
}

TEST(LockRoutes, SetPinThenUnlockWithIt) {
  TestService ts;
  auto c = ts.client();
  fs::path record = ts.data_dir() / "pin.json";

  // Blanks around a PIN are trimmed before its length is checked. "  12 " therefore counts as two
  // characters and is turned down without writing a record, while " 2580\n" below is stored as
  // 2580.
  auto res = post(c, "/api/lock/set-pin", pin_body("  12 "));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":false,"message":"Use at least 4 digits."})");
  EXPECT_FALSE(fs::exists(record));

  res = post(c, "/api/lock/set-pin", pin_body(" 2580\n"));
  EXPECT_EQ(res->body, R"({"ok":true,"message":"PIN set."})");
  // The record holds a signature and not the PIN. Its 75 bytes are 9 before the signature, 64 of
  // signature and 2 after it. The text is kept to compare with the file once a change has been
  // refused.
  std::string bytes = read_file(record);
  EXPECT_EQ(bytes,
            R"({"sig": ")" + auth::detail::_sign(ts.service().lock_state.pin(), "2580") + R"("})");
  EXPECT_EQ(bytes.size(), 75u);
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  // The mask drops the file type, which st_mode also carries. Mode 0600 lets the owner alone read
  // and write the record.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":true})");

  // Locked: the PIN cannot be changed, and only the right PIN unlocks.
  post(c, "/api/lock/lock", "");
  res = post(c, "/api/lock/set-pin", pin_body("1111"));
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, R"({"detail":"Unlock before changing the PIN."})");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  // The refused change must leave the record exactly as it was, not merely answer 403.
  EXPECT_EQ(read_file(record), bytes);

  struct Try {
    const char* pin;
    const char* answer;
  } tries[] = {
      {"25801", R"({"ok":false,"message":"Incorrect PIN."})"},
      {"", R"({"ok":false,"message":"Incorrect PIN."})"},
      {"258", R"({"ok":false,"message":"Incorrect PIN."})"},
      {"\t2580  ", R"({"ok":true,"message":"Unlocked"})"},
  };
  // The order matters: each try must start locked, so the right PIN comes last. A wrong PIN is an
  // ordinary answer with status 200 and "ok" false, and neither a longer text nor a beginning of
  // the right PIN is accepted.
  for (const auto& t : tries) {
    SCOPED_TRACE(t.pin);
    EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
    res = post(c, "/api/lock/unlock-pin", pin_body(t.pin));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, t.answer);
  }
  EXPECT_EQ(c.Get("/api/nothing")->status, 404);

  // Unlocked, a new PIN replaces the old one without asking for it; letters are fine.
  EXPECT_EQ(post(c, "/api/lock/set-pin", pin_body("abcd"))->body,
            R"({"ok":true,"message":"PIN set."})");
  post(c, "/api/lock/lock", "");
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("2580"))->body,
            R"({"ok":false,"message":"Incorrect PIN."})");
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("abcd"))->body,
            R"({"ok":true,"message":"Unlocked"})");
}

// A PIN that is missing, not text or not readable as JSON gives 422 on both endpoints. The state
// is locked throughout, so for set-pin this also shows that the body is checked before the lock,
// which would have answered 403.
TEST(LockRoutes, PinBodiesAreValidated) {
  TestService ts({}, StartHook::skip);
  auto c = ts.client();
  for (const char* path : {"/api/lock/unlock-pin", "/api/lock/set-pin"}) {
    for (const char* body : {"{}", R"({"pin": 1234})", R"({"pin": null})", "not json", ""}) {
      SCOPED_TRACE(std::string(path) + " " + body);
      auto res = post(c, path, body);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 422);
      EXPECT_TRUE(nlohmann::json::parse(res->body).contains("detail"));
    }
  }
  // Other members are ignored.
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", R"({"pin": "1234", "x": 1})")->body,
            R"({"ok":false,"message":"Incorrect PIN."})");
}

// A record that does not parse or has no signature is answered like a wrong PIN, while one with a
// wrong type or encoding gives 500. In both cases the service stays locked and still reports a
// PIN, since a record that cannot be used is not the same as having none.
TEST(LockRoutes, BrokenPinRecordNeverUnlocks) {
  struct Row {
    const char* name;
    std::string record;
    int status;
  } rows[] = {
      {"not JSON", "{\"sig\": ", 200},
      {"no sig", "{}", 200},
      {"not an object", "[\"sig\"]", 500},
      {"sig not text", R"({"sig": 1})", 500},
      {"sig not ASCII", R"({"sig": "\u00e9"})", 500},
      {"not UTF-8", "{\"sig\": \"\xc3\"}", 500},
  };
  TestService ts({}, StartHook::skip);
  auto c = ts.client();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the request reads it.
    std::ofstream(ts.data_dir() / "pin.json", std::ios::binary | std::ios::trunc) << row.record;
    auto res = post(c, "/api/lock/unlock-pin", pin_body("1234"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    if (row.status == 200) {
      EXPECT_EQ(res->body, R"({"ok":false,"message":"Incorrect PIN."})");
    }
    EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
  }
}

// An empty PIN against an absent record is the case where comparing two empty values would give a
// match. It must still count as wrong.
TEST(LockRoutes, UnlockPinWithoutARecord) {
  TestService ts({}, StartHook::skip);
  auto c = ts.client();
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body(""))->body,
            R"({"ok":false,"message":"Incorrect PIN."})");
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":false})");
}

// The missing prompt is reported as "ok" false with status 200, not as an HTTP error, and the
// attempt leaves the state locked.
TEST(LockRoutes, NativeUnlockIsUnavailableHere) {
  TestService ts({}, StartHook::skip);
  auto c = ts.client();
  auto res = c.Post("/api/lock/unlock-native");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":false,"message":"Not available on this system."})");
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":false})");
}

TEST(LockRoutes, ARestartWithAPinStartsLocked) {
  test_support::TempDir data;
  // Both services use this one directory, which is declared before them and so outlives them. The
  // inner scope ends the first service before the second starts, and what the second knows of the
  // PIN comes from the files alone.
  auto same_data = [&](app::ServiceOptions& o) { o.data_dir = data.path; };
  {
    TestService ts(same_data);
    auto c = ts.client();
    EXPECT_EQ(status_body(c), R"({"locked":false,"native_auth_available":false,"has_pin":false})");
    ASSERT_EQ(post(c, "/api/lock/set-pin", pin_body("2580"))->body,
              R"({"ok":true,"message":"PIN set."})");
  }
  TestService ts(same_data);
  auto c = ts.client();
  EXPECT_EQ(status_body(c), R"({"locked":true,"native_auth_available":false,"has_pin":true})");
  auto res = c.Get("/");
  EXPECT_EQ(res->status, 307);
  EXPECT_EQ(res->get_header_value("Location"), "/lock.html");
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("2580"))->body,
            R"({"ok":true,"message":"Unlocked"})");
  EXPECT_EQ(c.Get("/")->status, 200);
}

// From the tenth wrong PIN on, each wrong one that is checked starts a wait, and the waits double:
// 5, 10, 20, 40, 80 and 160 seconds. With checked tries at 0, 5, 15, 35, 75 and 155, the last wait
// ends at 315. A try made during a wait is turned away unchecked and does not lengthen it: the one
// at 6 is told 9 seconds, which still ends at 15.
TEST(LockRoutes, WrongPinsPastTheTenthWaitWithTheTimeLeft) {
  FakeClock clock;
  TestService ts(clock.install(), StartHook::skip);
  // The skipped start leaves the state locked, and a first PIN can be set only while it is open.
  auth::unlock(ts.service().lock_state);
  auto c = ts.client();
  ASSERT_EQ(post(c, "/api/lock/set-pin", pin_body("2580"))->status, 200);
  post(c, "/api/lock/lock", "");
  const std::string wrong = R"({"ok":false,"message":"Incorrect PIN."})";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("0000"))->body, wrong);
  }
  // Times left are rounded up: half a second at 4.5 is given as 1 second, and 159 seconds at 156
  // as 3 minutes, while the Retry-After header keeps the plain seconds. The message changes to
  // minutes by 60 seconds, as the row at 255 shows.
  struct Row {
    const char* name;
    double at;  // seconds after the tenth wrong PIN
    const char* pin;
    int status;
    std::string body;
    const char* retry_after;  // nullptr: no such header
  } rows[] = {
      {"at once", 0, "0000", 429, R"({"detail":"Too many wrong PINs. Try again in 5 seconds."})",
       "5"},
      {"the right PIN is not even checked", 4.5, "2580", 429,
       R"({"detail":"Too many wrong PINs. Try again in 1 second."})", "1"},
      {"after the wait", 5, "0000", 200, wrong, nullptr},
      {"then ten seconds", 6, "0000", 429,
       R"({"detail":"Too many wrong PINs. Try again in 9 seconds."})", "9"},
      {"after them", 15, "0000", 200, wrong, nullptr},
      {"twenty seconds", 35, "0000", 200, wrong, nullptr},
      {"forty seconds", 75, "0000", 200, wrong, nullptr},
      {"eighty seconds", 155, "0000", 200, wrong, nullptr},
      {"minutes, rounded up", 156, "0000", 429,
       R"({"detail":"Too many wrong PINs. Try again in 3 minutes."})", "159"},
      {"one minute", 255, "0000", 429,
       R"({"detail":"Too many wrong PINs. Try again in 1 minute."})", "60"},
      {"the right PIN in its turn", 315, "2580", 200, R"({"ok":true,"message":"Unlocked"})",
       nullptr},
  };
  // The rows share one service and one count of failures, so each depends on those before it and
  // their order cannot be changed.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clock.set(T0 + row.at);
    auto res = post(c, "/api/lock/unlock-pin", pin_body(row.pin));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->body, row.body);
    if (row.retry_after) {
      EXPECT_EQ(res->get_header_value("Retry-After"), row.retry_after);
      EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    } else {
      EXPECT_FALSE(res->has_header("Retry-After"));
    }
  }
  // The right PIN cleared the count: the next wrong one is answered freely.
  post(c, "/api/lock/lock", "");
  // Two tries are needed: had the count been kept, the first would still be answered, as the last
  // wait is over, but it would start a new wait and the second would get 429.
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("0000"))->body, wrong);
  EXPECT_EQ(post(c, "/api/lock/unlock-pin", pin_body("0000"))->body, wrong);
}

}  // namespace
