// The few socket calls outside the HTTP library: probing the loopback server, naming this
// machine on the network, and the reads and writes of the server's own connection loop. BSD
// sockets here (net_posix.cc), Winsock on Windows (net_windows.cc).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace port {

// A connected socket as the system names it: a file descriptor here, a SOCKET on Windows
// (the HTTP library's socket_t on each).
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

enum class SocketWait { readable, writable };

// Whether `socket` becomes readable (or writable) within `timeout`; false on a timeout or an
// error. A wait interrupted by a signal goes on for what is left of it.
bool wait_socket(Socket socket, SocketWait what, std::chrono::milliseconds timeout);

// One recv() or send(): the bytes moved, 0 at the peer's end of stream (reads), -1 on an error.
// A write to a connection the peer closed fails instead of raising SIGPIPE.
std::ptrdiff_t receive_some(Socket socket, char* data, std::size_t size);
std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size);

// Shuts the connection down both ways, then closes the socket.
void close_socket(Socket socket);

// Closes the socket at once with a reset: nothing is sent, and nothing of the connection is
// kept on this side (no TIME_WAIT). For a connection refused before a byte was read.
void abort_socket(Socket socket);

// Shuts the connection down both ways without closing the socket: a thread waiting on it wakes
// to its end, and the socket is closed by whoever owns it.
void shutdown_socket(Socket socket);

// The next connection waiting on the listening socket `listener`; nothing when none could be
// accepted.
std::optional<Socket> accept_connection(Socket listener);

// Whether bytes have arrived on `socket` that nothing has read yet (without waiting).
bool has_unread_bytes(Socket socket);

// Turns Nagle's algorithm off on a connection: an answer leaves in more than one write.
void send_without_delay(Socket socket);

// Lets `backlog` connections wait to be accepted on the listening socket `listener` (the system
// may cap it). Where the system cannot change it once listening (Windows), nothing changes.
void set_listen_backlog(Socket listener, int backlog);

// One end of a connection, as text ("127.0.0.1", "::1") and a port.
struct SocketEnd {
  std::string ip;
  int port = 0;
};
// The other end of a connected socket, and this end; nothing when the system gives none.
std::optional<SocketEnd> peer_end(Socket socket);
std::optional<SocketEnd> own_end(Socket socket);

// Whether a TCP connection to 127.0.0.1:`port` is accepted within `timeout_ms`.
bool loopback_connects(std::uint16_t port, int timeout_ms);

// A loopback port that was free a moment ago (0 when none could be found).
std::uint16_t free_loopback_port();

// The local IPv4 address of the route towards `probe_ipv4`; nothing is sent.
std::optional<std::string> route_ipv4(const std::string& probe_ipv4);

// This machine's host name; empty when the system gives none.
std::string host_name();

}  // namespace port
