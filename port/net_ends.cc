// Both ends of a connected socket, the same on every system: Winsock takes the BSD calls as
// they are.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "port/net.h"

namespace port {

namespace {

// The address family alone decides how the storage is read, so one that is neither IPv4 nor IPv6
// gives nothing.
std::optional<SocketEnd> end_of(const sockaddr_storage& addr) {
  // Sized for the longer IPv6 text, which fits IPv4 too. Zero-filled, so a failed conversion would
  // leave an empty ip, not garbage.
  char text[INET6_ADDRSTRLEN] = {};
  SocketEnd end;
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    // Ports are held in network order: the bytes 1F 90 become 8080 on any machine.
    end.port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    end.port = ntohs(in6.sin6_port);
  } else {
    return std::nullopt;
  }
  end.ip = text;
  return end;
}

}  // namespace

std::optional<SocketEnd> peer_end(Socket socket) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return end_of(addr);
}

// Unlike peer_end, this needs no connection: a bound listening socket has an own end too.
std::optional<SocketEnd> own_end(Socket socket) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return end_of(addr);
}

}  // namespace port
