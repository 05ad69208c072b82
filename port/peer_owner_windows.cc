// Windows: the system's table of TCP connections names the process that owns each one. The peer
// of a loopback connection is the row whose own end is the peer's address and whose other end
// is ours, still connected (a socket its program closed is no longer its); the user of that
// process's token is compared with this process's.
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <optional>
#include <vector>

#include "port/peer_owner.h"

namespace port {

namespace {

using Bytes = std::vector<unsigned char>;

// The SID of the user a process runs as, as bytes; empty when it cannot be read.
Bytes token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  Bytes sid;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  Bytes buffer(size);
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (::IsValidSid(user)) {
      const auto* first = static_cast<const unsigned char*>(user);
      sid.assign(first, first + ::GetLengthSid(user));
    }
  }
  ::CloseHandle(token);
  return sid;
}

Bytes user_of_process(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  Bytes sid = token_user(process);
  ::CloseHandle(process);
  return sid;
}

// The connections of one address family with their owning processes; empty when the system
// gives none. The table grows between the call that sizes it and the one that fills it when
// connections open meanwhile, so the buffer is sized again a few times.
Bytes connection_table(ULONG family) {
  Bytes buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    buffer.resize(size);
    const DWORD rc = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family,
                                           TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (rc == NO_ERROR) return buffer;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return {};
  }
  return {};
}

// The process owning the socket whose own end is `theirs` and whose other end is `ours`.
std::optional<DWORD> owning_process(const sockaddr_storage& ours, const sockaddr_storage& theirs) {
  if (ours.ss_family != theirs.ss_family) return std::nullopt;
  if (theirs.ss_family == AF_INET) {
    const auto& own = reinterpret_cast<const sockaddr_in&>(ours);
    const auto& peer = reinterpret_cast<const sockaddr_in&>(theirs);
    const Bytes table = connection_table(AF_INET);
    if (table.empty()) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      // Addresses and ports are in network order; a port sits in its DWORD's low 16 bits.
      if (row.dwState == MIB_TCP_STATE_ESTAB && row.dwLocalAddr == peer.sin_addr.s_addr &&
          static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
          row.dwRemoteAddr == own.sin_addr.s_addr &&
          static_cast<u_short>(row.dwRemotePort) == own.sin_port) {
        return row.dwOwningPid;
      }
    }
  } else if (theirs.ss_family == AF_INET6) {
    const auto& own = reinterpret_cast<const sockaddr_in6&>(ours);
    const auto& peer = reinterpret_cast<const sockaddr_in6&>(theirs);
    const Bytes table = connection_table(AF_INET6);
    if (table.empty()) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
      if (row.dwState == MIB_TCP_STATE_ESTAB &&
          std::memcmp(row.ucLocalAddr, &peer.sin6_addr, 16) == 0 &&
          static_cast<u_short>(row.dwLocalPort) == peer.sin6_port &&
          std::memcmp(row.ucRemoteAddr, &own.sin6_addr, 16) == 0 &&
          static_cast<u_short>(row.dwRemotePort) == own.sin6_port) {
        return row.dwOwningPid;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool peer_is_owner(Socket socket) {
  sockaddr_storage ours{}, theirs{};
  int ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) {
    return false;
  }
  const std::optional<DWORD> pid = owning_process(ours, theirs);
  if (!pid) return false;
  if (*pid == ::GetCurrentProcessId()) return true;
  const Bytes mine = token_user(::GetCurrentProcess());
  return !mine.empty() && user_of_process(*pid) == mine;
}

}  // namespace port
