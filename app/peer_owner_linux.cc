// Linux: the kernel lists every TCP socket of the network namespace, with the uid of the user
// that owns it, in /proc/net/tcp and /proc/net/tcp6. The peer of a loopback connection is one of
// those sockets: the one whose own end is the peer's address and whose other end is ours.
#include "app/peer_owner.h"

#if defined(__linux__)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app {

namespace detail {

namespace {

// "0100007F:1F90" (IPv4) or 32 hex digits then ":port" (IPv6).
std::optional<Endpoint> parse_endpoint(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hex = text.substr(0, colon);
  std::string_view port_hex = text.substr(colon + 1);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  Endpoint out;
  if (hex.size() == 8) {
    out.address[10] = 0xFF;
    out.address[11] = 0xFF;
  }
  const size_t first = hex.size() == 8 ? 12 : 0;
  for (size_t word = 0; word * 8 < hex.size(); ++word) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(hex.data() + word * 8, hex.data() + word * 8 + 8, value, 16);
    if (ec != std::errc() || end != hex.data() + word * 8 + 8) return std::nullopt;
    // The kernel prints each 32-bit word of the address as this machine holds it in memory.
    std::memcpy(out.address.data() + first + word * 4, &value, 4);
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_hex.data(), port_hex.data() + port_hex.size(), port, 16);
  if (ec != std::errc() || end != port_hex.data() + port_hex.size() || port > 0xFFFF) {
    return std::nullopt;
  }
  out.port = static_cast<std::uint16_t>(port);
  return out;
}

}  // namespace

Endpoint ipv4_endpoint(std::array<std::uint8_t, 4> address, std::uint16_t port) {
  Endpoint out;
  out.address[10] = 0xFF;
  out.address[11] = 0xFF;
  std::memcpy(out.address.data() + 12, address.data(), 4);
  out.port = port;
  return out;
}

std::optional<std::uint32_t> socket_owner(std::string_view table, const Endpoint& local,
                                  const Endpoint& remote) {
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, own, other, state, queues, timer, retransmits, uid_text;
    if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid_text)) {
      continue;
    }
    auto own_end = parse_endpoint(own);
    auto other_end = parse_endpoint(other);
    if (!own_end || !other_end || *own_end != local || *other_end != remote) continue;
    std::uint32_t uid = 0;
    auto [end, ec] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
    if (ec != std::errc() || end != uid_text.data() + uid_text.size()) continue;
    return uid;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::optional<detail::Endpoint> endpoint_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &in.sin_addr, 4);
    return detail::ipv4_endpoint(bytes, ntohs(in.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    detail::Endpoint out;
    std::memcpy(out.address.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    return out;
  }
  return std::nullopt;
}

std::string read_table(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool peer_is_owner(port::Socket socket_fd) {
  sockaddr_storage ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(socket_fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) {
    return false;
  }
  auto local = endpoint_of(ours);
  auto peer = endpoint_of(theirs);
  if (!local || !peer) return false;
  // The peer's socket is IPv4 or IPv6 as its program chose, whichever family ours is; IPv4
  // addresses are held as ::ffff:a.b.c.d on both sides, so one comparison serves both tables.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto uid = detail::socket_owner(read_table(table), *peer, *local)) {
      return *uid == ::geteuid();
    }
  }
  return false;
}

}  // namespace app

#endif
