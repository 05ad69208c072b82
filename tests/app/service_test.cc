/*
 * Drives the whole service, mostly over HTTP against a TestService, and checks answers, headers,
 * file modes and stored rows. Some tests call the path, theme and host name helpers directly. The
 * later tests cover which Host, Origin and Sec-Fetch-Site values are let through, and what a
 * client is told when storage fails. For a full disk, FullDisk swaps SQLite's write calls and
 * raises a flag that this program's fsync reads; both act on the whole process, the server's
 * threads included, until the object is destroyed.
 */
#include "app/service.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "app/lock_routes.h"
#include "app/static_files.h"
#include "app/system_routes.h"
#include "auth/pin.h"
#include "finance_lib/store/db.h"
#include "tests/support/raw_http.h"
#include "tests/support/test_service.h"

// While set, fsync fails as on a full disk. This program's own definition takes the place of
// the C library's for every caller in it (the program's files among them); when clear, it
// passes the call on.
static std::atomic<bool> g_disk_full{false};

extern "C" int fsync(int fd) {
  if (g_disk_full.load()) {
    errno = ENOSPC;
    return -1;
  }
  using Fsync = int (*)(int);
  // RTLD_NEXT asks for the definition after this one; a plain lookup would find this function
  // again and recurse without end. The static is set on the first call that gets this far, and the
  // language guards its initialization among threads.
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace {

namespace fs = std::filesystem;
using test_support::TestService;

// A full disk while it lives: SQLite's writes fail with ENOSPC (through the system calls its
// file layer lets a test replace), and so does every fsync of the program's own files.
class FullDisk {
 public:
  FullDisk() {
    vfs_ = sqlite3_vfs_find(nullptr);
    for (Call& call : calls_) {
      // The present call is saved before it is replaced, since the destructor needs it. A null
      // result means that this VFS has no such call; it is then left alone here and at the end.
      call.real = vfs_->xGetSystemCall(vfs_, call.name);
      if (call.real) vfs_->xSetSystemCall(vfs_, call.name, call.full);
    }
    g_disk_full = true;
  }
  // Undoes both halves, also when a failed ASSERT leaves the test early; otherwise later tests in
  // this process would still see a full disk.
  ~FullDisk() {
    g_disk_full = false;
    for (Call& call : calls_) {
      if (call.real) vfs_->xSetSystemCall(vfs_, call.name, call.real);
    }
  }
  // A copy's destructor would put the calls back and clear the flag while the first object still
  // stood for a full disk.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  static ssize_t no_room() {
    errno = ENOSPC;
    return -1;
  }
  // SQLite casts the generic pointer back to the call's own type, so the parameters here must
  // match those of write, pwrite and pwrite64.
  static ssize_t full_write(int, const void*, size_t) { return no_room(); }
  static ssize_t full_pwrite(int, const void*, size_t, off_t) { return no_room(); }
  static ssize_t full_pwrite64(int, const void*, size_t, off64_t) { return no_room(); }
  struct Call {
    const char* name;
    sqlite3_syscall_ptr full;
    sqlite3_syscall_ptr real = nullptr;
  };
  sqlite3_vfs* vfs_ = nullptr;
  // Which of the three calls SQLite writes with depends on how it was built, so all are covered.
  Call calls_[3] = {{"write", reinterpret_cast<sqlite3_syscall_ptr>(&full_write)},
                    {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite)},
                    {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite64)}};
};

struct Expect {
  const char* name;
  const char* method;
  const char* path;
  int status;
  const char* cache_control;  // nullptr: no Cache-Control header
  const char* body;           // nullptr: body not checked
};

httplib::Result send(httplib::Client& c, const std::string& method, const std::string& path) {
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (method == "POST" || method == "PUT" || method == "PATCH") req.body = "{}";
  if (!req.body.empty()) req.set_header("Content-Type", "application/json");
  return c.send(req);
}

TEST(Service, ConventionsCachingAndStaticFiles) {
  TestService ts;
  auto c = ts.client();
  // Caching follows the path that was asked for: the front page is no-store as / but has no
  // Cache-Control as /index.html. Under /api, no-store holds for errors too. A known path with
  // another method gives 405, an unknown path 404, and a path parameter takes one segment, so
  // settings/a/b matches no route. The encoded %2e%2e must be refused like a plain dot-dot.
  const Expect cases[] = {
      {"root is index, no-store", "GET", "/", 200, "no-store", nullptr},
      {"index by name is cacheable", "GET", "/index.html", 200, nullptr, nullptr},
      {"app.js no-store", "GET", "/app.js", 200, "no-store", nullptr},
      {"style.css no-store", "GET", "/style.css", 200, "no-store", nullptr},
      {"favicon cacheable", "GET", "/favicon.ico", 200, nullptr, nullptr},
      {"api 404 carries no-store", "GET", "/api/nothing-here", 404, "no-store",
       R"({"detail":"Not Found"})"},
      {"405 for other methods", "PATCH", "/api/accounts", 405, "no-store",
       R"({"detail":"Method Not Allowed"})"},
      {"parameter never spans a slash", "GET", "/api/settings/a/b", 404, "no-store",
       R"({"detail":"Not Found"})"},
      {"encoded traversal", "GET", "/%2e%2e/CMakeLists.txt", 404, nullptr, nullptr},
      {"plain traversal", "GET", "/../CMakeLists.txt", 404, nullptr, nullptr},
      {"directory without index", "GET", "/fonts/", 404, nullptr, nullptr},
      {"missing file", "GET", "/no-such-file.js", 404, nullptr, R"({"detail":"Not Found"})"},
      {"network info route", "GET", "/api/network-info", 200, "no-store", nullptr},
      {"version route", "GET", "/api/version", 200, "no-store",
       R"({"version":")" KORVEL_VERSION R"(","variant":"standard"})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto res = send(c, row.method, row.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    if (row.cache_control) {
      EXPECT_EQ(res->get_header_value("Cache-Control"), row.cache_control);
    } else {
      EXPECT_FALSE(res->has_header("Cache-Control"));
    }
    if (row.body) {
      EXPECT_EQ(res->body, row.body);
    }
  }
}

TEST(Service, BodilessPostReachesTheMiddleware) {
  TestService ts;
  auto c = ts.client();
  // No Content-Length at all: must still be answered by our dispatch, not refused as 400.
  httplib::Request req;
  req.method = "POST";
  // The path is a static file, which a POST may not fetch, so 405 shows that dispatch saw the
  // request.
  req.path = "/index.html";
  auto res = c.send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
}

TEST(Service, ConditionalGetAndDirectoryRedirect) {
  TestService ts;
  auto c = ts.client();
  auto first = c.Get("/index.html");
  ASSERT_TRUE(first);
  std::string etag = first->get_header_value("ETag");
  std::string modified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(modified.empty());

  // The tag from the first answer comes back unchanged, so the client's copy is current: 304 and
  // no body. The other tag further down matches nothing and gets the file in full.
  auto by_etag = c.Get("/index.html", {{"If-None-Match", etag}});
  ASSERT_TRUE(by_etag);
  EXPECT_EQ(by_etag->status, 304);
  EXPECT_TRUE(by_etag->body.empty());
  auto by_date = c.Get("/index.html", {{"If-Modified-Since", modified}});
  ASSERT_TRUE(by_date);
  EXPECT_EQ(by_date->status, 304);
  auto stale = c.Get("/index.html", {{"If-None-Match", "\"other\""}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);
}

TEST(Service, DirectoryWithIndexRedirectsToSlashForm) {
  test_support::TempDir root;
  fs::create_directories(root.path / "static" / "docs");
  std::ofstream(root.path / "static" / "docs" / "index.html") << "docs";
  TestService ts([&](app::ServiceOptions& o) { o.app_root = root.path; });
  auto c = ts.client();
  // Without the slash, relative links in the page would resolve against / and not /docs/, hence
  // the redirect; the query ?x=1 has to survive it.
  auto res = c.Get("/docs?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 307);
  EXPECT_EQ(res->get_header_value("Location"), "/docs/?x=1");
  auto page = c.Get("/docs/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "docs");
}

TEST(Service, RouteWinsOverFileAndLockPageIsThemedOnlyInTerminalVariant) {
  std::string plain;
  {
    std::ifstream in(test_support::source_dir() / "static" / "lock.html");
    plain.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The themed check below looks for this tag with an attribute added, so a change of its spelling
  // in lock.html shows up here first.
  ASSERT_NE(plain.find(R"(<html lang="en">)"), std::string::npos);
  {
    TestService ts;
    auto c = ts.client();
    auto res = c.Get("/lock.html");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, plain);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
  {
    TestService ts([](app::ServiceOptions& o) { o.variant = "terminal"; });
    auto c = ts.client();
    auto res = c.Get("/lock.html");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"(<html lang="en" data-theme="terminal">)"), std::string::npos);
    EXPECT_FALSE(res->has_header("ETag"));  // served by the route, not the static files
    // The application page learns which program it is from the version route.
    EXPECT_EQ(c.Get("/api/version")->body,
              R"({"version":")" KORVEL_VERSION R"(","variant":"terminal"})");
  }
}

TEST(Service, FrontEndIsFoundBesideTheProgramOrInTheInstalledShare) {
  test_support::TempDir tmp;
  fs::create_directories(tmp.path / "build" / "static");
  fs::create_directories(tmp.path / "usr" / "bin");
  fs::create_directories(tmp.path / "usr" / "share" / "korvel" / "static");
  // The answer is the directory that holds static, not static itself. In the installed layout bin
  // has no static beside it, so the search goes on to ../share/korvel.
  struct Row {
    const char* name;
    fs::path program_dir;
    fs::path app_root;
  } rows[] = {
      {"build tree: static beside the program", tmp.path / "build", tmp.path / "build"},
      {"installed: bin/ beside share/korvel", tmp.path / "usr" / "bin",
       tmp.path / "usr" / "share" / "korvel"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::find_app_root(row.program_dir), row.app_root);
  }
}

TEST(Service, ThemedHtmlReplacesOnlyTheFirstExactTag) {
  using app::detail::themed_html;
  const std::string two = R"(<html lang="en"><html lang="en">)";
  EXPECT_EQ(themed_html(two, "terminal"),
            R"(<html lang="en" data-theme="terminal"><html lang="en">)");
  // The variant is compared with its case, and the tag with its quotes: neither Terminal nor
  // lang='en' in single quotes leads to a change.
  EXPECT_EQ(themed_html(two, "Terminal"), two);
  EXPECT_EQ(themed_html("<html lang='en'>", "terminal"), "<html lang='en'>");
  // Unlike the tag, the name is changed in both places, title and heading.
  const std::string lock_page = "<title>Korvel is locked</title><h1>Korvel is locked</h1>";
  EXPECT_EQ(themed_html(lock_page, "terminal"),
            "<title>Korvel Terminal is locked</title><h1>Korvel Terminal is locked</h1>");
  EXPECT_EQ(themed_html(lock_page, "standard"), lock_page);
}

TEST(Service, NetworkInfoHostName) {
  using app::detail::local_host_name;
  // The suffix test heeds case, so MYBOX.LOCAL gets a second suffix; an empty name yields the bare
  // suffix.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"mybox", "mybox.local"},
              {"mybox.local", "mybox.local"},
              {"MYBOX.LOCAL", "MYBOX.LOCAL.local"},
              {"", ".local"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(local_host_name(r.in), r.out);
  }
  EXPECT_EQ(app::detail::local_ipv4("not an address"), std::nullopt);
}

TEST(StaticFiles, NothingOutsideTheDirectoryIsServed) {
  test_support::TempDir tmp;
  fs::path root = tmp.path / "static";
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "a.txt") << "a";
  std::ofstream(tmp.path / "secret.txt") << "secret";
  // Links are judged by where they lead: link.txt and outside lead out of root and are refused,
  // inside.txt ends within it and is found.
  fs::create_symlink(tmp.path / "secret.txt", root / "link.txt");
  fs::create_directory_symlink(tmp.path, root / "outside");
  fs::create_symlink(root / "sub" / "a.txt", root / "inside.txt");

  // A dot-dot is refused even if the path would come back inside, as /sub/../sub/a.txt does. The
  // row with \0x is read as a C string and ends at the NUL, so it asks for /sub/a.txt.
  struct Row {
    const char* path;
    bool found;
  } rows[] = {{"/sub/a.txt", true},           {"/sub/../sub/a.txt", false},
              {"/../secret.txt", false},      {"/link.txt", false},
              {"/outside/secret.txt", false}, {"/inside.txt", true},
              {"/sub/a.txt\0x", true},        {"/", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(app::resolve_static_path(root, r.path).has_value(), r.found);
  }
  // The explicit length 11 keeps the NUL after the ten characters of /sub/a.txt in the view. It
  // must be refused, since file calls would stop at the NUL and open a.txt.
  EXPECT_FALSE(app::resolve_static_path(root, std::string_view("/sub/a.txt\0", 11)));
}

TEST(Service, StartupFailsWithoutStaticDirectory) {
  test_support::TempDir tmp;
  auto options = test_support::test_options(tmp.path / "data");
  options.app_root = tmp.path / "nowhere";
  try {
    app::create_service(options);
    // FAIL records the failure and returns from the test, so the handler below does not take it
    // for the expected exception.
    FAIL() << "expected a failure";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos);
  }
}

TEST(Service, DataDirectoryIsCreatedOwnerOnly) {
  test_support::TempDir tmp;
  fs::path data = tmp.path / "a" / "b";
  auto svc = app::create_service(test_support::test_options(data));
  EXPECT_TRUE(fs::exists(data / "finance.db"));
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The permission bits of `path`, or -1 when it cannot be read.
int mode_of(const fs::path& path) {
  struct stat st {};
  // No file has mode -1, so a missing file fails a comparison with 0600 and does not pass
  // unnoticed.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(Service, DataFilesAreTheOwnersAlone) {
  // Without an installation key the PIN key is generated into the data directory.
  TestService ts([](app::ServiceOptions& o) { o.settings.pin_key.reset(); });
  auto c = ts.client();
  ASSERT_EQ(c.Post("/api/lock/set-pin", R"({"pin": "2468"})", "application/json")->status, 200);
  ASSERT_EQ(c.Post("/api/onboarding/tour-seen", "", "application/json")->status, 200);
  const fs::path dir = ts.data_dir();
  const fs::path db = ts.service().store.db_path;
  {
    // SQLite gives its log files the database's mode; look while they exist.
    store::Db conn = store::get_db(db);
    // A write in WAL mode needs both side files; SQLite removes them when the last connection
    // closes, so the modes are read while conn is open.
    conn.exec("INSERT INTO settings (key, value) VALUES ('k2', 'v')");
    EXPECT_EQ(mode_of(db.string() + "-wal"), 0600);
    EXPECT_EQ(mode_of(db.string() + "-shm"), 0600);
  }
  for (const char* file : {"finance.db", "pin.json", "pin_key", "onboarded.json", "tour_seen.json",
                           "sample_data.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(dir / file), 0600);
  }
}

TEST(Service, ExistingDirectoryKeepsItsModeButOlderFilesAreTightened) {
  test_support::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path.c_str(), 0755), 0);
  for (const char* file : {"finance.db", "onboarded.json"}) {
    // An empty file is a new database to SQLite, so startup can fill this finance.db.
    std::ofstream(tmp.path / file).close();
    ASSERT_EQ(::chmod((tmp.path / file).c_str(), 0644), 0);
  }
  auto svc = app::create_service(test_support::test_options(tmp.path));
  // The directory was there before, so its mode stays as it was found; the files inside hold the
  // data and go from 0644 to 0600.
  EXPECT_EQ(mode_of(tmp.path), 0755);
  for (const char* file : {"finance.db", "onboarded.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(tmp.path / file), 0600);
  }
}

// Replaces "{port}" with the server's port and "{other}" with another one.
std::string with_port(std::string text, int port) {
  for (auto [mark, value] : {std::pair{"{port}", port}, std::pair{"{other}", port + 1}}) {
    // The search starts again from the front after a replacement. It ends because digits cannot
    // form a mark. With port 8090, {other} becomes 8091.
    for (size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, std::string_view(mark).size(), std::to_string(value));
    }
  }
  return text;
}

TEST(OwnPagesOnly, ForeignHostsAndCrossOriginWritesAreRefused) {
  TestService ts;
  const std::string host_refused =
      R"({"detail":"Requests must be addressed to 127.0.0.1 on this server's port (not localhost)."})";
  const std::string origin_refused = R"({"detail":"Requests must come from Korvel's own pages."})";
  struct Row {
    const char* name;
    const char* method;
    httplib::Headers headers;  // values may hold {port} and {other}
    int status;
    const std::string* body;  // nullptr: not checked
  };
  const Row rows[] = {
      {"same-origin write from our page",
       "POST",
       {{"Origin", "http://127.0.0.1:{port}"}, {"Sec-Fetch-Site", "same-origin"}},
       200,
       nullptr},
      // A name may resolve to [::1], where another user can listen on our port.
      {"same-origin write by the localhost name",
       "POST",
       {{"Host", "localhost:{port}"}, {"Origin", "http://localhost:{port}"}},
       403,
       &host_refused},
      {"a read by the localhost name", "GET", {{"Host", "LocalHost:{port}"}}, 403, &host_refused},
      {"a client that is no browser sends no Origin", "POST", {}, 200, nullptr},
      {"typed by the user", "POST", {{"Sec-Fetch-Site", "none"}}, 200, nullptr},
      {"another site's page", "POST", {{"Origin", "https://evil.example"}}, 403, &origin_refused},
      {"another site's page deletes",
       "DELETE",
       {{"Origin", "https://evil.example"}},
       403,
       &origin_refused},
      {"opaque origin", "POST", {{"Origin", "null"}}, 403, &origin_refused},
      {"another port on this machine",
       "POST",
       {{"Origin", "http://127.0.0.1:{other}"}},
       403,
       &origin_refused},
      {"another scheme", "POST", {{"Origin", "https://127.0.0.1:{port}"}}, 403, &origin_refused},
      {"our origin as a prefix only",
       "POST",
       {{"Origin", "http://127.0.0.1:{port}.evil.example"}},
       403,
       &origin_refused},
      {"cross-site without Origin",
       "POST",
       {{"Sec-Fetch-Site", "cross-site"}},
       403,
       &origin_refused},
      {"same site, other origin", "POST", {{"Sec-Fetch-Site", "same-site"}}, 403, &origin_refused},
      {"cross-site read", "GET", {{"Sec-Fetch-Site", "cross-site"}}, 403, &origin_refused},
      {"same-site read", "GET", {{"Sec-Fetch-Site", "same-site"}}, 403, &origin_refused},
      {"site compared without case",
       "GET",
       {{"Sec-Fetch-Site", "Cross-Site"}},
       403,
       &origin_refused},
      {"site in capitals", "POST", {{"Sec-Fetch-Site", "SAME-SITE"}}, 403, &origin_refused},
      {"a foreign site among two",
       "GET",
       {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}},
       403,
       &origin_refused},
      {"same-origin read", "GET", {{"Sec-Fetch-Site", "same-origin"}}, 200, nullptr},
      {"read typed by the user", "GET", {{"Sec-Fetch-Site", "none"}}, 200, nullptr},
      {"second origin foreign",
       "POST",
       {{"Origin", "http://127.0.0.1:{port}"}, {"Origin", "https://evil.example"}},
       403,
       &origin_refused},
      {"our origin twice",
       "GET",
       {{"Origin", "http://127.0.0.1:{port}"}, {"Origin", "http://127.0.0.1:{port}"}},
       403,
       &origin_refused},
      {"reads are left to the browser's own rule",
       "GET",
       {{"Origin", "https://evil.example"}},
       200,
       nullptr},
      {"rebound name", "POST", {{"Host", "evil.example:{port}"}}, 403, &host_refused},
      {"rebound name reading", "GET", {{"Host", "evil.example:{port}"}}, 403, &host_refused},
      {"rebound name with our origin",
       "POST",
       {{"Host", "evil.example:{port}"}, {"Origin", "http://127.0.0.1:{port}"}},
       403,
       &host_refused},
      {"another port", "GET", {{"Host", "127.0.0.1:{other}"}}, 403, &host_refused},
      {"second host foreign",
       "GET",
       {{"Host", "127.0.0.1:{port}"}, {"Host", "evil.example:{port}"}},
       403,
       &host_refused},
      {"our host twice",
       "POST",
       {{"Host", "127.0.0.1:{port}"}, {"Host", "127.0.0.1:{port}"}},
       403,
       &host_refused},
      {"no port", "GET", {{"Host", "127.0.0.1"}}, 403, &host_refused},
      {"our host as a prefix only",
       "GET",
       {{"Host", "127.0.0.1:{port}.evil.example"}},
       403,
       &host_refused},
      {"IPv6 loopback is not where we listen",
       "GET",
       {{"Host", "[::1]:{port}"}},
       403,
       &host_refused},
  };
  auto c = ts.client();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each write names itself, so the store shows which ones got through.
    httplib::Request req;
    req.method = row.method;
    req.path = req.method == "DELETE" ? "/api/contributions/1" : "/api/settings/probe";
    // set_header adds and does not replace, so a doubled header reaches the server as two. Where a
    // row sets no Host, the client fills in its own.
    for (const auto& [name, value] : row.headers) req.set_header(name, with_port(value, ts.port()));
    if (req.method == "POST") {
      req.body = nlohmann::json{{"value", row.name}}.dump();
      req.set_header("Content-Type", "application/json");
    }
    auto res = c.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    if (row.body) {
      EXPECT_EQ(res->body, *row.body);
    }
    if (row.status == 403) {
      EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    }
    if (req.method == "POST") {
      auto stored = c.Get("/api/settings/probe");
      ASSERT_TRUE(stored);
      // A refused write leaves the name of an earlier row in the store, so the comparison tells
      // the two cases apart as long as the names of the POST rows differ.
      bool written = nlohmann::json::parse(stored->body)["value"] == row.name;
      EXPECT_EQ(written, row.status == 200);
    }
  }
  // A refused write from a foreign page leaves the data alone.
  auto contributions = c.Get("/api/contributions");
  ASSERT_TRUE(contributions);
  // This rests on the demo data: without it the list would be [] from the start.
  EXPECT_NE(contributions->body, "[]");
}

TEST(OwnPagesOnly, RefusedReadsAreNoActivity) {
  // The server's threads read this clock while the test moves it. It is declared before ts, whose
  // clock function refers to it, and so outlives it.
  std::atomic<double> now = 1000.0;
  TestService ts([&now](app::ServiceOptions& o) { o.wall_clock = [&now] { return now.load(); }; });
  // The idle lock engages only when something could open it again.
  ASSERT_TRUE(auth::set_pin(ts.service().lock_state.pin(), "8642").ok);
  auto c = ts.client();
  ASSERT_EQ(c.Get("/api/accounts")->status, 200);
  // Every 200 s a foreign page asks; only our own request at the start counted.
  for (int i = 0; i < 2; ++i) {
    // Our request counted at 1000; the refused ones come at 1200 and 1400. The last request, also
    // at 1400, is thus 400 s after the last activity and finds the lock engaged. Had the refusals
    // counted, the idle time would be 0.
    now = now + 200.0;
    auto res = c.Get("/api/accounts", {{"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  auto res = c.Get("/api/accounts");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

// Sends raw request text and gives the status line of the answer.
std::string raw_status_line(int port, const std::string& request) {
  std::string answer = test_support::raw_answer(port, request);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(OwnPagesOnly, RequestWithoutHostIsRefused) {
  TestService ts;
  // HTTP/1.0 does not require a Host header. The second request differs by that header alone, so
  // its 200 shows that the missing Host caused the 403.
  EXPECT_EQ(raw_status_line(ts.port(), "GET /api/accounts HTTP/1.0\r\n\r\n"),
            "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(raw_status_line(ts.port(), "GET /api/accounts HTTP/1.0\r\nHost: 127.0.0.1:" +
                                           std::to_string(ts.port()) + "\r\n\r\n"),
            "HTTP/1.1 200 OK");
}

}  // namespace

namespace {

httplib::Result post_json(httplib::Client& c, const std::string& path, const std::string& body) {
  return c.Post(path, body, "application/json");
}

std::int64_t count_accounts(const fs::path& db_path) {
  store::Db db = store::get_db(db_path);
  store::Stmt s(db, "SELECT count(*) FROM accounts");
  // count(*) gives one row even for an empty table, so there is a row to read after a single step.
  s.step();
  return s.column_int(0);
}

TEST(StorageFailures, FullDiskIsSaidInWordsAndWritesNothing) {
  TestService ts{test_support::without_demo_data};
  auto c = ts.client();
  const std::string account = R"({"name": "Savings", "category": "bank"})";
  const auto disk_full = nlohmann::json{{"detail", app::DISK_FULL_DETAIL}, {"kind", "disk_full"}};
  {
    // The disk fills up after the service has started and has room again when this block ends,
    // before the count and the second request.
    FullDisk full;
    testing::internal::CaptureStderr();
    auto res = post_json(c, "/api/accounts", account);
    // The capture is ended before the first ASSERT, which may leave the test; gtest allows one
    // stderr capture at a time.
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 507) << log;
    // With exceptions off, a body that is no JSON gives a discarded value, so the test fails by
    // comparison and does not throw.
    EXPECT_EQ(nlohmann::json::parse(res->body, nullptr, false), disk_full);
    EXPECT_NE(log.find("ERROR POST /api/accounts"), std::string::npos) << log;
  }
  EXPECT_EQ(count_accounts(ts.service().store.db_path), 0);
  // The same request to the same service passes once there is room, so no restart is needed.
  auto res = post_json(c, "/api/accounts", account);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(count_accounts(ts.service().store.db_path), 1);
}

TEST(StorageFailures, UnlockOnAFullDiskChecksNothingAndCountsNothing) {
  TestService ts{test_support::without_demo_data};
  auto c = ts.client();
  ASSERT_EQ(post_json(c, "/api/lock/set-pin", R"({"pin": "2580"})")->status, 200);
  ASSERT_EQ(post_json(c, "/api/lock/lock", "{}")->status, 200);
  const auth::PinFiles& files = ts.service().lock_state.pin();
  const auto uncounted =
      nlohmann::json{{"detail", app::UNCOUNTED_PIN_DETAIL}, {"kind", "disk_full"}};
  // The right PIN and a wrong one alike: no room to count the attempt, so it is not checked.
  for (const char* pin : {"2580", "0000"}) {
    SCOPED_TRACE(pin);
    // Made anew in each pass and gone at its end, so that the unlock after the loop has room to
    // count.
    FullDisk full;
    auto res = post_json(c, "/api/lock/unlock-pin", nlohmann::json{{"pin", pin}}.dump());
    ASSERT_TRUE(res);
    // The right PIN must get the same answer as the wrong one; a difference would let somebody try
    // PINs without a count.
    EXPECT_EQ(res->status, 507);
    EXPECT_EQ(nlohmann::json::parse(res->body), uncounted);
    // Count and lock stay as they were: an attempt that could not be recorded is neither a failure
    // nor a success.
    EXPECT_EQ(auth::read_pin_failures(files).count, 0);
    EXPECT_TRUE(auth::is_locked(ts.service().lock_state));
  }
  auto res = post_json(c, "/api/lock/unlock-pin", R"({"pin": "2580"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true,"message":"Unlocked"})");
}

TEST(StorageFailures, DamagedDataFileIsSaidInWords) {
  TestService ts{test_support::without_demo_data};
  auto c = ts.client();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(
        post_json(
            c, "/api/accounts",
            nlohmann::json{{"name", "Account " + std::to_string(i)}, {"category", "bank"}}.dump())
            ->status,
        200);
  }
  const fs::path db_path = ts.service().store.db_path;
  {
    // Everything into the main file, then every page after the first (the schema) overwritten.
    store::Db db = store::get_db(db_path);
    // In WAL mode recent pages live in the log and are read from there, which would hide damage to
    // the main file. The checkpoint copies them over and cuts the log to nothing.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  {
    // Opened with in and out together so the contents stay; out alone would empty the file.
    std::fstream f(db_path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    const auto size = static_cast<std::size_t>(f.tellp());
    // Also keeps the unsigned size - 4096 below from wrapping round to a huge length.
    ASSERT_GT(size, 4096u);
    f.seekp(4096);
    f.write(std::string(size - 4096, '\x5a').data(), static_cast<std::streamsize>(size - 4096));
  }
  const auto damaged =
      nlohmann::json{{"detail", app::STORE_DAMAGED_DETAIL}, {"kind", "store_damaged"}};
  // A summary, a list and the export all have to give the same answer, without a part of the data
  // ahead of it.
  for (const char* path : {"/api/summary", "/api/accounts", "/api/export"}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    auto res = c.Get(path);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(nlohmann::json::parse(res->body, nullptr, false), damaged) << res->body;
  }
}

// A write while another program holds the data file's write lock waits out the busy wait, then
// says so in words; nothing was added.
TEST(StorageFailures, DataFileHeldByAnotherProgramIsSaidInWords) {
  TestService ts{test_support::without_demo_data};
  auto c = ts.client();
  store::Db other = store::get_db(ts.service().store.db_path);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and hold
  // up nobody.
  other.exec("BEGIN IMMEDIATE");
  testing::internal::CaptureStderr();
  auto res = post_json(c, "/api/accounts", R"({"name": "Savings", "category": "bank"})");
  testing::internal::GetCapturedStderr();
  other.exec("ROLLBACK");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(nlohmann::json::parse(res->body, nullptr, false),
            (nlohmann::json{{"detail", app::STORE_BUSY_DETAIL}, {"kind", "store_busy"}}));
  auto accounts = c.Get("/api/accounts");
  ASSERT_TRUE(accounts);
  EXPECT_EQ(accounts->body, "[]");
}

}  // namespace
