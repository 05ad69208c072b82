// Who is at the other end of a loopback connection. Any local user can connect to a port on
// 127.0.0.1, so the server asks the system which user owns the peer's socket and serves only
// its own user. Each system has its own source file for this (peer_owner_linux.cc,
// peer_owner_windows.cc).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "port/net.h"

namespace port {

// Whether the socket at the other end of the connected TCP socket `socket` belongs to the
// user this process runs as. Only the peer's live socket decides: it must still be connected
// and held by a process (a socket its program already closed keeps a row, owned by nobody in
// particular, for a while). False when that cannot be told: a connection nobody can vouch for
// is not served.
bool peer_is_owner(Socket socket);

namespace detail {

// One end of a TCP connection: an IPv6 address (an IPv4 one as ::ffff:a.b.c.d) and a port.
struct Endpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// The IPv4 address `a.b.c.d` (in that order) and `port`, as an Endpoint.
Endpoint ipv4_endpoint(std::array<std::uint8_t, 4> address, std::uint16_t port);

// What the system says of one socket: its state is TCP's ESTABLISHED, it belongs to a file a
// process holds (an inode), and the uid of its user.
struct SocketRow {
  bool established = false;
  std::uint64_t inode = 0;
  std::uint32_t uid = 0;
  bool operator==(const SocketRow&) const = default;
};

// Whether `row` is a live socket of the user `uid`: connected, held by a process, and theirs.
bool vouches_for(const SocketRow& row, std::uint32_t uid);

// The row of the socket whose own end is `local` and whose other end is `remote`, from the
// text of a Linux /proc/net/tcp or /proc/net/tcp6 table; nothing when no row matches. Rows that
// do not parse are passed over. Addresses there are written as the bytes of 32-bit words in
// this machine's byte order.
std::optional<SocketRow> socket_row(std::string_view proc_net_table, const Endpoint& local,
                                    const Endpoint& remote);

// The same row asked of the kernel's socket diagnostics (netlink sock_diag, one exact lookup);
// nothing when there is no such socket or the interface is unavailable, with `available` then
// telling which.
std::optional<SocketRow> socket_row_by_diag(const Endpoint& local, const Endpoint& remote,
                                            bool& available);

// The same row from /proc/net/tcp and tcp6, read whole: the way used where sock_diag is not.
std::optional<SocketRow> socket_row_by_proc(const Endpoint& local, const Endpoint& remote);

}  // namespace detail

}  // namespace port
