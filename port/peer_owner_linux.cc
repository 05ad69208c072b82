// Linux: the kernel answers for one TCP socket, named by its two ends, through its socket
// diagnostics (netlink sock_diag): its state, its inode and the uid of its user. The peer of a
// loopback connection is the socket whose own end is the peer's address and whose other end is
// ours. Where sock_diag is unavailable, the same row is read from /proc/net/tcp and tcp6.
//
// Only a live socket decides. A client that sends and closes at once leaves its socket behind
// in FIN_WAIT, no longer held by any process (inode 0), and such an orphan is listed with uid 0:
// to a server running as root it would look like its own user's.
#include "port/peer_owner.h"

#if defined(__linux__)

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace port {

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

bool vouches_for(const SocketRow& row, std::uint32_t uid) {
  return row.established && row.inode != 0 && row.uid == uid;
}

std::optional<SocketRow> socket_row(std::string_view table, const Endpoint& local,
                                    const Endpoint& remote) {
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, own, other, state, queues, timer, retransmits, uid_text, timeout, inode_text;
    if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid_text >>
          timeout >> inode_text)) {
      continue;
    }
    auto own_end = parse_endpoint(own);
    auto other_end = parse_endpoint(other);
    if (!own_end || !other_end || *own_end != local || *other_end != remote) continue;
    SocketRow row;
    auto [uid_end, uid_ec] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(),
                                             row.uid);
    auto [inode_end, inode_ec] =
        std::from_chars(inode_text.data(), inode_text.data() + inode_text.size(), row.inode);
    if (uid_ec != std::errc() || uid_end != uid_text.data() + uid_text.size() ||
        inode_ec != std::errc() || inode_end != inode_text.data() + inode_text.size()) {
      continue;
    }
    row.established = state == "01";  // TCP_ESTABLISHED, in hex
    return row;
  }
  return std::nullopt;
}

namespace {

std::string read_table(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_v4_mapped(const Endpoint& e) {
  static constexpr std::array<std::uint8_t, 12> PREFIX = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::equal(PREFIX.begin(), PREFIX.end(), e.address.begin());
}

// A netlink message's header, padded to the 4-byte alignment its payload starts at (the
// kernel's NLMSG_HDRLEN, without its C casts).
constexpr std::size_t NL_HEADER = (sizeof(nlmsghdr) + 3) & ~std::size_t{3};

// Closes a file descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<SocketRow> socket_row_by_proc(const Endpoint& local, const Endpoint& remote) {
  // The peer's socket is IPv4 or IPv6 as its program chose, whichever family ours is; IPv4
  // addresses are held as ::ffff:a.b.c.d on both sides, so one comparison serves both tables.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto row = socket_row(read_table(table), local, remote)) return row;
  }
  return std::nullopt;
}

std::optional<SocketRow> socket_row_by_diag(const Endpoint& local, const Endpoint& remote,
                                            bool& available) {
  available = false;
  // One netlink socket a thread, kept: the accept loop asks for every connection, a flood of
  // them included, and opening a socket each time would double the cost of a refusal.
  thread_local Fd nl{-1};
  thread_local std::uint32_t sequence = 0;
  if (nl.fd < 0) nl.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl.fd < 0) return std::nullopt;
  // A lookup of one socket by its four ends (no NLM_F_DUMP): the kernel finds it in its
  // connection table, whichever family its program opened it with, and answers for it alone.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.header.nlmsg_seq = ++sequence;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = htons(local.port);
  ask.request.id.idiag_dport = htons(remote.port);
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (is_v4_mapped(local) && is_v4_mapped(remote)) {
    ask.request.sdiag_family = AF_INET;
    std::memcpy(ask.request.id.idiag_src, local.address.data() + 12, 4);
    std::memcpy(ask.request.id.idiag_dst, remote.address.data() + 12, 4);
  } else {
    ask.request.sdiag_family = AF_INET6;
    std::memcpy(ask.request.id.idiag_src, local.address.data(), 16);
    std::memcpy(ask.request.id.idiag_dst, remote.address.data(), 16);
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask)) {
    ::close(nl.fd);  // opened afresh next time
    nl.fd = -1;
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[8192];
  const nlmsghdr* answer = nullptr;
  // The answer to this question: one left over from an earlier one is passed over.
  for (int tries = 0; tries < 4 && !answer; ++tries) {
    ssize_t n;
    do {
      n = ::recv(nl.fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) break;
    const auto* got = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got->nlmsg_len < sizeof(nlmsghdr) || got->nlmsg_len > static_cast<std::size_t>(n)) break;
    if (got->nlmsg_seq == sequence) answer = got;
  }
  if (!answer) {
    ::close(nl.fd);
    nl.fd = -1;
    return std::nullopt;
  }
  if (answer->nlmsg_type == NLMSG_ERROR) {
    const auto* error = reinterpret_cast<const nlmsgerr*>(buffer + NL_HEADER);
    // No such socket is an answer; a kernel without the interface (or its TCP part) is not.
    available = answer->nlmsg_len >= NL_HEADER + sizeof(nlmsgerr) &&
                (error->error == -ENOENT || error->error == 0);
    return std::nullopt;
  }
  if (answer->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      answer->nlmsg_len < NL_HEADER + sizeof(inet_diag_msg)) {
    return std::nullopt;
  }
  available = true;
  const auto* msg = reinterpret_cast<const inet_diag_msg*>(buffer + NL_HEADER);
  // The socket found must be the one asked for, both ends: the lookup falls back to a
  // listening socket when no connection matches.
  if (msg->id.idiag_sport != ask.request.id.idiag_sport ||
      msg->id.idiag_dport != ask.request.id.idiag_dport) {
    return std::nullopt;
  }
  SocketRow row;
  row.established = msg->idiag_state == TCP_ESTABLISHED;
  row.inode = msg->idiag_inode;
  row.uid = msg->idiag_uid;
  return row;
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

}  // namespace

bool peer_is_owner(Socket socket_fd) {
  sockaddr_storage ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(socket_fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) {
    return false;
  }
  auto local = endpoint_of(ours);
  auto peer = endpoint_of(theirs);
  if (!local || !peer) return false;
  bool available = false;
  std::optional<detail::SocketRow> row = detail::socket_row_by_diag(*peer, *local, available);
  if (!available) row = detail::socket_row_by_proc(*peer, *local);
  return row && detail::vouches_for(*row, ::geteuid());
}

}  // namespace port

#endif
