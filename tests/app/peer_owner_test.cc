/*
 * Checks how a TCP connection is traced to the user who owns its other end. The first test feeds
 * text in the layout of Linux's /proc/net/tcp and tcp6 tables to the lookup, which matches a row
 * by local and remote endpoint together and yields its uid, or nothing. The second opens a real
 * loopback connection inside this process and asks the whole check about the accepted socket, and
 * then about a socket without a peer.
 */
#include "app/peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using app::detail::Endpoint;
using app::detail::ipv4_endpoint;

constexpr const char* TCP_HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr const char* TCP6_HEADER =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// ::1 (loopback) on `port`.
Endpoint ipv6_loopback(std::uint16_t port) {
  Endpoint e;
  // The address is in network order, so the 1 of ::1 is the last of its sixteen bytes. The tcp6
  // table below prints that last word as 01000000.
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
                          "   3: 0100007G:9C41 0100007F:1F9A 01 0 0 0 1000\n";
  // The mapped prefix bytes 00 00 FF FF make the word FFFF0000 here, followed by 0100007F for the
  // IPv4 part. Port 9C42 is 40002 and 9C43 is 40003.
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
    // Empty means that no row matched; it must stay distinct from 0, which is root's uid.
    std::optional<uid_t> uid;
  } rows[] = {
      {"the client's own row", tcp, ipv4_endpoint({127, 0, 0, 1}, 40000), server, 65534},
      {"the server's side is another row", tcp, server, ipv4_endpoint({127, 0, 0, 1}, 40000), 1000},
      {"no such connection", tcp, ipv4_endpoint({127, 0, 0, 1}, 40001), server, std::nullopt},
      {"another address, same ports", tcp, ipv4_endpoint({127, 0, 0, 2}, 40000), server,
       std::nullopt},
      {"a row that does not parse is passed over", tcp, ipv4_endpoint({127, 0, 0, 1}, 40001),
       server, std::nullopt},
      {"v4-mapped in tcp6", tcp6, ipv4_endpoint({127, 0, 0, 1}, 40002), server, 1000},
      {"IPv6 loopback", tcp6, ipv6_loopback(40003), ipv6_loopback(8090), 1001},
      {"the v4 table has no v6 rows", tcp, ipv6_loopback(40003), ipv6_loopback(8090), std::nullopt},
      {"an empty table", empty, ipv4_endpoint({127, 0, 0, 1}, 40000), server, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::detail::socket_owner(row.table, row.local, row.remote), row.uid);
  }
}

TEST(PeerOwner, OwnConnectionIsTheOwners) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Port 0 was bound, so the kernel chose one; connect needs it read back into addr first.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the connection into the listen backlog, so connect returns before accept
  // is called and one thread is enough.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The peer of the accepted socket is client, opened by this same process, so its uid is ours.
  EXPECT_TRUE(app::peer_is_owner(accepted));
  // The listening socket has no peer: nobody to vouch for.
  EXPECT_FALSE(app::peer_is_owner(listener));
  ::close(accepted);
  ::close(client);
  ::close(listener);
}

}  // namespace
