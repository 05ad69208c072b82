#include "app/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_service.h"

namespace {

int port_of(const sockaddr_in& addr) { return ntohs(addr.sin_port); }

// This process's socket whose local port is `local` and whose peer's port is `peer`.
std::optional<int> find_socket(int local, int peer) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  std::optional<int> found;
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    sockaddr_in mine{}, theirs{};
    socklen_t a = sizeof mine, b = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &a) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0 ||
        mine.sin_family != AF_INET) {
      continue;
    }
    if (port_of(mine) == local && port_of(theirs) == peer) found = fd;
  }
  ::closedir(dir);
  return found;
}

TEST(LoopbackServer, AcceptedConnectionsSendWithoutDelay) {
  test_support::TempDir dir;
  auto svc = app::create_service(test_support::test_options(dir.path));
  app::LoopbackServer server(*svc, 0);
  ASSERT_TRUE(server.bound());
  std::thread serving([&] { server.serve(); });

  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // One whole request and its answer: by then the server holds the accepted socket.
  std::string request =
      "GET /api/lock/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  char buf[512];
  ASSERT_GT(::recv(client, buf, sizeof buf, 0), 0);

  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len), 0);
  std::optional<int> accepted = find_socket(server.port(), port_of(mine));
  ASSERT_TRUE(accepted.has_value());
  // Without it a response written in two parts waits for the client's delayed acknowledgement.
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(*accepted, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);

  ::close(client);
  server.stop();
  serving.join();
}

}  // namespace

// A stop that arrives before the accept loop has started must still end serve(): the launcher
// announces its address as soon as the port accepts, and a signal may follow at once.
TEST(LoopbackServer, StopBeforeOrAsServingStartsEndsServe) {
  test_support::TempDir dir;
  auto svc = app::create_service(test_support::test_options(dir.path));
  for (bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stop before serve" : "stop as serve starts");
    app::LoopbackServer server(*svc, 0);
    ASSERT_TRUE(server.bound());
    if (stop_first) server.stop();
    std::thread serving([&] { server.serve(); });
    if (!stop_first) server.stop();
    serving.join();  // hangs here if the stop was lost
  }
}
