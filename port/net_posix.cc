/*
 * Wraps the BSD socket calls so that callers get a bool, an optional or a byte count. The probes
 * open a descriptor of their own and close it before returning; the connection calls work on a
 * socket the caller holds until close_socket or abort_socket ends it. No state is kept between
 * calls. Receiving, sending, accepting and waiting start again after a signal, so an interruption
 * is not taken for a failure.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "port/net.h"

namespace port {

// The socket is non-blocking so that poll, not the system's own connect timeout, bounds the wait.
bool loopback_connects(std::uint16_t port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      // A refused connection makes the socket writable as well; only a pending error of 0 means it
      // was accepted.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

// The port is left at 0 in the bind, so the kernel picks a free one and getsockname reads it back.
// Closing releases it, so another program may take it before the caller does.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::optional<std::string> route_ipv4(const std::string& probe_ipv4) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(80);
  // Connecting a UDP socket only picks the route and the local address; nothing is sent.
  if (::inet_pton(AF_INET, probe_ipv4.c_str(), &remote.sin_addr) == 1 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
      result = text;
    }
  }
  ::close(fd);
  return result;
}

std::string host_name() {
  // The last byte is never offered to gethostname, so a name cut short still ends in a zero.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

bool wait_socket(Socket socket, SocketWait what, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  pollfd p{socket, static_cast<short>(what == SocketWait::readable ? POLLIN : POLLOUT), 0};
  for (;;) {
    // poll takes a negative timeout as no limit, so an overrun is raised to 0: 50 ms interrupted
    // after 60 leaves -10, and the next poll returns at once.
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    const auto start = Clock::now();
    const int n = ::poll(&p, 1, ms);
    // A hangup or an error also counts as ready; the read or write that follows reports it.
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
    timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
}

std::ptrdiff_t receive_some(Socket socket, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(socket, data, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::send(socket, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void close_socket(Socket socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

void abort_socket(Socket socket) {
  // Lingering on with a time of 0 makes close drop unsent data and send a reset.
  linger now{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(socket);
}

void shutdown_socket(Socket socket) { ::shutdown(socket, SHUT_RDWR); }

std::optional<Socket> accept_connection(Socket listener) {
  int fd;
  do {
    fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  return fd;
}

bool has_unread_bytes(Socket socket) {
  char byte;
  // Peeking leaves the byte for the next read. End of stream and an error both give false, just as
  // a quiet connection does.
  return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void send_without_delay(Socket socket) {
  int yes = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void set_listen_backlog(Socket listener, int backlog) {
  // Listening again on a listening socket only changes its backlog.
  ::listen(listener, backlog);
}

}  // namespace port
