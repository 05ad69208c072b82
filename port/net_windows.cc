#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "port/net.h"

namespace port {

namespace {

// Winsock counts its users; this one stays for the life of the process.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

bool loopback_connects(std::uint16_t port, int timeout_ms) {
  if (!winsock_ready()) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  sockaddr_in addr = loopback(port);
  bool ok = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ok = true;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLOUT;
    if (::WSAPoll(&p, 1, timeout_ms) == 1 && (p.revents & POLLOUT)) {
      int err = 0;
      int len = sizeof err;
      ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 &&
           err == 0;
    }
  }
  ::closesocket(s);
  return ok;
}

std::uint16_t free_loopback_port() {
  if (!winsock_ready()) return 0;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in addr = loopback(0);
  int len = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::closesocket(s);
  return port;
}

std::optional<std::string> route_ipv4(const std::string& probe_ipv4) {
  if (!winsock_ready()) return std::nullopt;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(80);
  // Connecting a UDP socket only picks the route and the local address; nothing is sent.
  if (::inet_pton(AF_INET, probe_ipv4.c_str(), &remote.sin_addr) == 1 &&
      ::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in local{};
    int len = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
      result = text;
    }
  }
  ::closesocket(s);
  return result;
}

std::string host_name() {
  char host[256] = {};
  if (!winsock_ready() || ::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

// Winsock's calls take an int for sizes; the server reads and writes at most this much at once.
constexpr std::size_t kMostAtOnce = 1 << 30;

bool wait_socket(Socket socket, SocketWait what, std::chrono::milliseconds timeout) {
  // Winsock's waits are not interrupted by signals, so one WSAPoll serves.
  WSAPOLLFD p{};
  p.fd = socket;
  p.events = what == SocketWait::readable ? POLLRDNORM : POLLWRNORM;
  const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
  return ::WSAPoll(&p, 1, ms) > 0;
}

std::ptrdiff_t receive_some(Socket socket, char* data, std::size_t size) {
  const int n = ::recv(socket, data, static_cast<int>(std::min(size, kMostAtOnce)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t send_some(Socket socket, const char* data, std::size_t size) {
  // Windows has no SIGPIPE: a write to a closed connection is an error like any other.
  const int n = ::send(socket, data, static_cast<int>(std::min(size, kMostAtOnce)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void close_socket(Socket socket) {
  ::shutdown(socket, SD_BOTH);
  ::closesocket(socket);
}

void abort_socket(Socket socket) {
  linger now{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
  ::closesocket(socket);
}

void shutdown_socket(Socket socket) { ::shutdown(socket, SD_BOTH); }

std::optional<Socket> accept_connection(Socket listener) {
  const SOCKET s = ::accept(listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) return std::nullopt;
  return s;
}

bool has_unread_bytes(Socket socket) {
  u_long count = 0;
  return ::ioctlsocket(socket, FIONREAD, &count) == 0 && count > 0;
}

void send_without_delay(Socket socket) {
  BOOL yes = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

void set_listen_backlog(Socket listener, int backlog) {
  // Winsock keeps the backlog of the first listen(), the library's, which the Windows build
  // gives the same backlog (cmake/windows.cmake); this one succeeds and changes nothing.
  ::listen(listener, backlog);
}

}  // namespace port
