#include "app/service.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/static_files.h"
#include "app/system_routes.h"
#include "tests/support/test_service.h"

namespace {

namespace fs = std::filesystem;
using test_support::TestService;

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
  }
}

TEST(Service, ThemedHtmlReplacesOnlyTheFirstExactTag) {
  using app::detail::themed_html;
  const std::string two = R"(<html lang="en"><html lang="en">)";
  EXPECT_EQ(themed_html(two, "terminal"),
            R"(<html lang="en" data-theme="terminal"><html lang="en">)");
  EXPECT_EQ(themed_html(two, "Terminal"), two);
  EXPECT_EQ(themed_html("<html lang='en'>", "terminal"), "<html lang='en'>");
}

TEST(Service, NetworkInfoHostName) {
  using app::detail::local_host_name;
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
  fs::create_symlink(tmp.path / "secret.txt", root / "link.txt");
  fs::create_directory_symlink(tmp.path, root / "outside");
  fs::create_symlink(root / "sub" / "a.txt", root / "inside.txt");

  struct Row {
    const char* path;
    bool found;
  } rows[] = {{"/sub/a.txt", true},        {"/sub/../sub/a.txt", false},
              {"/../secret.txt", false},   {"/link.txt", false},
              {"/outside/secret.txt", false}, {"/inside.txt", true},
              {"/sub/a.txt\0x", true},     {"/", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(app::resolve_static_path(root, r.path).has_value(), r.found);
  }
  EXPECT_FALSE(app::resolve_static_path(root, std::string_view("/sub/a.txt\0", 11)));
}

TEST(Service, StartupFailsWithoutStaticDirectory) {
  test_support::TempDir tmp;
  auto options = test_support::test_options(tmp.path / "data");
  options.app_root = tmp.path / "nowhere";
  try {
    app::create_service(options);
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
  EXPECT_TRUE(svc->enforce_gate);
}

TEST(Service, EmptyDataDirMeansProgramDirectoryAndNoGate) {
  test_support::TempDir tmp;
  fs::create_directories(tmp.path / "static");
  auto options = test_support::test_options(tmp.path);
  options.data_dir_env = "";
  options.app_root = tmp.path;
  auto svc = app::create_service(options);
  EXPECT_FALSE(svc->enforce_gate);
  EXPECT_TRUE(fs::exists(tmp.path / "finance.db"));
}

}  // namespace
