// The peer owner's Linux side: the rows of /proc/net/tcp, the kernel's socket diagnostics, and
// real connections on loopback.
#include "port/peer_owner.h"

#if defined(__linux__)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>

namespace {

using port::detail::Endpoint;
using port::detail::ipv4_endpoint;
using port::detail::SocketRow;

constexpr const char* TCP_HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr const char* TCP6_HEADER =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// ::1 (loopback) on `port`.
Endpoint ipv6_loopback(std::uint16_t port) {
  Endpoint e;
  e.address[15] = 1;
  e.port = port;
  return e;
}

// The words of an address are printed as a little-endian machine holds them; these rows are
// what such a machine writes.
TEST(PeerOwner, FindsTheRowOfTheSocketWithBothEnds) {
  if (htonl(1) == 1) GTEST_SKIP() << "the rows below are a little-endian machine's";
  const std::string tcp = std::string(TCP_HEADER) +
                          // the server listening on 127.0.0.1:8090, uid 0
                          "   0: 0100007F:1F9A 00000000:0000 0A 00000000:00000000 00:00000000 "
                          "00000000     0        0 1195 1 0000000077bbc9c2 100 0 0 10 0\n"
                          // the client 127.0.0.1:40000 -> :8090, uid 65534
                          "   1: 0100007F:9C40 0100007F:1F9A 01 00000000:00000000 00:00000000 "
                          "00000000 65534        0 2001 1 0000000000000000 20 4 30 10 -1\n"
                          // the server's side of that connection, uid 1000
                          "   2: 0100007F:1F9A 0100007F:9C40 01 00000000:00000000 00:00000000 "
                          "00000000  1000        0 2002 1 0000000000000000 20 4 30 10 -1\n"
                          // a row that does not parse
                          "   3: 0100007G:9C41 0100007F:1F9A 01 0 0 0 1000 0 2003\n"
                          // a client that sent and closed: FIN_WAIT1, no inode, listed as uid 0
                          "   4: 0100007F:9C44 0100007F:1F9A 04 00000000:00000000 00:00000000 "
                          "00000000     0        0 0 1 0000000000000000 20 4 30 10 -1\n"
                          // a row cut before its inode
                          "   5: 0100007F:9C45 0100007F:1F9A 01 00000000:00000000 00:00000000 "
                          "00000000  1000        0\n";
  const std::string tcp6 =
      std::string(TCP6_HEADER) +
      // a client on an IPv6 socket reaching 127.0.0.1:8090 as ::ffff:127.0.0.1, uid 1000
      "   0: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:1F9A 01 "
      "00000000:00000000 00:00000000 00000000  1000        0 3001 1 0000000000000000 20 4 0 10 "
      "-1\n"
      // ::1 port 40003 -> ::1 port 8090, uid 1001
      "   1: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:1F9A 01 "
      "00000000:00000000 00:00000000 00000000  1001        0 3002 1 0000000000000000 20 4 0 10 "
      "-1\n";
  const std::string empty;
  const Endpoint server = ipv4_endpoint({127, 0, 0, 1}, 8090);
  struct Row {
    const char* name;
    const std::string& table;
    Endpoint local, remote;
    std::optional<SocketRow> row;
  } rows[] = {
      {"the client's own row", tcp, ipv4_endpoint({127, 0, 0, 1}, 40000), server,
       SocketRow{true, 2001, 65534}},
      {"the server's side is another row", tcp, server, ipv4_endpoint({127, 0, 0, 1}, 40000),
       SocketRow{true, 2002, 1000}},
      {"a closed client's orphan", tcp, ipv4_endpoint({127, 0, 0, 1}, 40004), server,
       SocketRow{false, 0, 0}},
      {"a row without its inode is passed over", tcp, ipv4_endpoint({127, 0, 0, 1}, 40005), server,
       std::nullopt},
      {"no such connection", tcp, ipv4_endpoint({127, 0, 0, 1}, 40001), server, std::nullopt},
      {"another address, same ports", tcp, ipv4_endpoint({127, 0, 0, 2}, 40000), server,
       std::nullopt},
      {"a row that does not parse is passed over", tcp, ipv4_endpoint({127, 0, 0, 1}, 40001),
       server, std::nullopt},
      {"v4-mapped in tcp6", tcp6, ipv4_endpoint({127, 0, 0, 1}, 40002), server,
       SocketRow{true, 3001, 1000}},
      {"IPv6 loopback", tcp6, ipv6_loopback(40003), ipv6_loopback(8090), SocketRow{true, 3002, 1001}},
      {"the v4 table has no v6 rows", tcp, ipv6_loopback(40003), ipv6_loopback(8090), std::nullopt},
      {"an empty table", empty, ipv4_endpoint({127, 0, 0, 1}, 40000), server, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(port::detail::socket_row(row.table, row.local, row.remote), row.row);
  }
}

TEST(PeerOwner, OnlyALiveSocketOfTheUserVouches) {
  struct Row {
    const char* name;
    SocketRow row;
    std::uint32_t us;
    bool vouches;
  } rows[] = {
      {"connected, held, ours", {true, 7, 1000}, 1000, true},
      {"another user's", {true, 7, 1001}, 1000, false},
      {"closed by its program (no inode)", {true, 0, 1000}, 1000, false},
      {"no longer connected", {false, 7, 1000}, 1000, false},
      {"an orphan listed as root's, to root", {false, 0, 0}, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(port::detail::vouches_for(row.row, row.us), row.vouches);
  }
}

// A listening socket on the loopback address of `family`, and its address; -1 when the
// machine has no such address.
struct Listener {
  int fd = -1;
  sockaddr_storage addr{};
  socklen_t len = 0;
};

Listener listen_on_loopback(int family) {
  Listener l;
  l.fd = ::socket(family, SOCK_STREAM, 0);
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(l.addr);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(l.addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
  }
  l.len = sizeof l.addr;
  if (::bind(l.fd, reinterpret_cast<sockaddr*>(&l.addr), l.len) != 0 || ::listen(l.fd, 4) != 0 ||
      ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&l.addr), &l.len) != 0) {
    ::close(l.fd);
    l.fd = -1;
  }
  return l;
}

TEST(PeerOwner, OwnConnectionIsTheOwners) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(port::peer_is_owner(accepted));
  // The listening socket has no peer: nobody to vouch for.
  EXPECT_FALSE(port::peer_is_owner(listener));
  ::close(accepted);
  ::close(client);
  ::close(listener);
}

// Both ways of finding the peer see the same live socket, over IPv4, IPv6, and IPv4 from an
// IPv6 socket (::ffff:127.0.0.1).
TEST(PeerOwner, BothLookupsFindTheLivePeer) {
  struct Row {
    const char* name;
    int listen_family, client_family;
  } rows[] = {{"IPv4", AF_INET, AF_INET}, {"IPv6", AF_INET6, AF_INET6},
              {"IPv4 from an IPv6 socket", AF_INET, AF_INET6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Listener l = listen_on_loopback(row.listen_family);
    if (l.fd < 0) {
      std::cout << "skipped: no loopback address for " << row.name << "\n";
      continue;
    }
    int client = ::socket(row.client_family, SOCK_STREAM, 0);
    sockaddr_storage to = l.addr;
    socklen_t to_len = l.len;
    if (row.listen_family == AF_INET && row.client_family == AF_INET6) {
      const auto& in = reinterpret_cast<const sockaddr_in&>(l.addr);
      sockaddr_in6 mapped{};
      mapped.sin6_family = AF_INET6;
      mapped.sin6_port = in.sin_port;
      mapped.sin6_addr.s6_addr[10] = 0xFF;
      mapped.sin6_addr.s6_addr[11] = 0xFF;
      std::memcpy(&mapped.sin6_addr.s6_addr[12], &in.sin_addr, 4);
      std::memcpy(&to, &mapped, sizeof mapped);
      to_len = sizeof mapped;
    }
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), to_len), 0);
    int accepted = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(port::peer_is_owner(accepted));
    sockaddr_storage ours{}, theirs{};
    socklen_t a = sizeof ours, b = sizeof theirs;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &a);
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &b);
    auto end = [](const sockaddr_storage& s) {
      if (s.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(s);
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &in.sin_addr, 4);
        return ipv4_endpoint(bytes, ntohs(in.sin_port));
      }
      const auto& in6 = reinterpret_cast<const sockaddr_in6&>(s);
      Endpoint e;
      std::memcpy(e.address.data(), &in6.sin6_addr, 16);
      e.port = ntohs(in6.sin6_port);
      return e;
    };
    bool available = false;
    auto by_diag = port::detail::socket_row_by_diag(end(theirs), end(ours), available);
    auto by_proc = port::detail::socket_row_by_proc(end(theirs), end(ours));
    ASSERT_TRUE(by_proc.has_value());
    EXPECT_TRUE(port::detail::vouches_for(*by_proc, ::geteuid()));
    if (available) {
      EXPECT_EQ(by_diag, by_proc);
    } else {
      std::cout << "the kernel's socket diagnostics are unavailable here\n";
    }
    ::close(accepted);
    ::close(client);
    ::close(l.fd);
  }
}

// A client that sends and closes at once leaves an orphan socket that no process holds; run as
// root, that orphan is listed as root's, so it must not decide. (Run as another user the orphan
// was never ours: the test holds either way, and catches the fault as root.)
TEST(PeerOwner, AClientThatClosedIsNobodys) {
  Listener l = listen_on_loopback(AF_INET);
  ASSERT_GE(l.fd, 0);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&l.addr), l.len), 0);
  ASSERT_EQ(::send(client, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  ::close(client);
  int accepted = ::accept(l.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The kernel moves the orphan past ESTABLISHED as it sends the FIN, before close() returns.
  EXPECT_FALSE(port::peer_is_owner(accepted));
  ::close(accepted);
  ::close(l.fd);
}

}  // namespace

#endif
