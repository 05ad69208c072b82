/*
 * Checks the decisions the launcher takes before and during start-up: the app name, the data
 * directory and its lock gate, the command line, and the wait for a port to answer. The first
 * three are tested as tables of plain inputs, with environment values, system and home directory
 * passed as arguments, so each row gives the same result on any host. The last test uses real
 * loopback sockets.
 */
#include "desktop_app/launcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop_app/launcher_internal.h"

namespace {

namespace fs = std::filesystem;
using desktop_app::Os;

// Only the exact text "terminal" selects the other name; case and surrounding blanks matter, and
// any other value falls back to the default.
TEST(Launcher, Variant) {
  struct Row {
    std::optional<std::string> env;
    const char* app_name;
  } rows[] = {{std::nullopt, "Korvel"}, {"", "Korvel"},           {"terminal", "Korvel Terminal"},
              {"Terminal", "Korvel"},   {" terminal ", "Korvel"}, {"other", "Korvel"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.env.value_or("<unset>"));
    EXPECT_EQ(desktop_app::read_variant(r.env).app_name, r.app_name);
  }
}

// Passing the system as a value lets one host check the paths of all of them. APPDATA counts only
// for Windows, which falls back to the home directory without it; the linux row supplies a value
// to show it is ignored.
TEST(Launcher, DefaultDataDirectoryPerSystem) {
  const fs::path home = "/home/ada";
  struct Row {
    const char* name;
    Os os;
    std::optional<std::string> appdata;
    const char* app_name;
    fs::path expected;
  } rows[] = {
      {"macos", Os::macos, std::nullopt, "Korvel", home / "Library/Application Support/Korvel"},
      {"windows", Os::windows, "C:/Users/ada/AppData/Roaming", "Korvel Terminal",
       fs::path("C:/Users/ada/AppData/Roaming") / "Korvel Terminal"},
      {"windows without APPDATA", Os::windows, std::nullopt, "Korvel", home / "Korvel"},
      {"linux", Os::other, "ignored", "Korvel", home / ".local/share/Korvel"},
      {"linux terminal", Os::other, std::nullopt, "Korvel Terminal",
       home / ".local/share/Korvel Terminal"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop_app::detail::_default_data_dir(r.app_name, r.os, home, r.appdata),
              r.expected);
  }
}

// An unset variable and an empty one mean different things: unset gives the per-user default with
// the gate on, empty gives the program's directory with the gate off. A single blank is not
// trimmed, so it is taken as a path.
TEST(Launcher, DataDirectoryAndGateFromTheVariable) {
  const fs::path fallback = "/home/ada/.local/share/Korvel";
  const fs::path app_root = "/opt/korvel";
  struct Row {
    const char* name;
    std::optional<std::string> env;
    fs::path dir;
    bool gate;
  } rows[] = {
      {"absent: the per-user default, gated", std::nullopt, fallback, true},
      {"a path: that path, gated", "/tmp/a", "/tmp/a", true},
      {"empty: beside the program, no gate", "", app_root, false},
      {"blank is a path", " ", " ", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto place = desktop_app::resolve_data_dir(r.env, fallback, app_root);
    EXPECT_EQ(place.dir, r.dir);
    EXPECT_EQ(place.lock_gate, r.gate);
  }
}

// A port is valid only together with --headless, must be a whole number with nothing after it, and
// must fit the port range: 70000 is above 65535. Port 0 is accepted and stays distinct from no
// port given.
TEST(Launcher, CommandLine) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    bool headless;
    std::optional<int> port;
  } rows[] = {
      {{}, true, false, std::nullopt},
      {{"--headless"}, true, true, std::nullopt},
      {{"--headless", "--port", "0"}, true, true, 0},
      {{"--headless", "--port=8123"}, true, true, 8123},
      {{"--headless", "--port", "70000"}, false, false, std::nullopt},
      {{"--headless", "--port"}, false, false, std::nullopt},
      {{"--headless", "--port", "12x"}, false, false, std::nullopt},
      {{"--port", "80"}, false, false, std::nullopt},
      {{"--frobnicate"}, false, false, std::nullopt},
  };
  for (const auto& r : rows) {
    std::string joined;
    for (const auto& a : r.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    auto o = desktop_app::parse_args(r.args, error);
    ASSERT_EQ(o.has_value(), r.ok);
    if (o) {
      EXPECT_EQ(o->headless, r.headless);
      EXPECT_EQ(o->port, r.port);
    } else {
      // Refused arguments must also leave a text in error.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Launcher, FreePortAndReadinessProbe) {
  std::uint16_t port = desktop_app::detail::_free_port();
  ASSERT_NE(port, 0);
  // Nothing listens yet: the probe gives up at its deadline.
  EXPECT_FALSE(desktop_app::detail::_wait_until_up(port, 0.3));

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port and address go into the structure in network byte order, hence htons and htonl.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing here ever calls accept: the system completes connections into the listen backlog, so
  // the probe must succeed on a connection alone, without waiting for a reply.
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_TRUE(desktop_app::detail::_wait_until_up(port, 2.0));
  ::close(fd);
}

}  // namespace
