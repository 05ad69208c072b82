// A relay for the program test under Wine: listens on a loopback port and passes each
// connection, byte for byte both ways, to 127.0.0.1:<target port>.
//
// Korvel serves only connections whose process belongs to its own user, and asks Windows
// which process that is. The test's client is a Linux process Windows knows nothing of, so it
// is refused (the test checks that too); through this relay, a Windows process of the same
// user, its requests reach Korvel as any local program's would.
//
// Usage: loopback_relay.exe TARGET_PORT. Prints "relay <port>" once listening; runs until
// killed.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Copies from `from` to `to` until either end closes, then ends both directions.
void pump(SOCKET from, SOCKET to) {
  char buffer[16384];
  for (;;) {
    const int n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    for (int sent = 0; sent < n;) {
      const int m = ::send(to, buffer + sent, n - sent, 0);
      if (m <= 0) {
        ::shutdown(from, SD_BOTH);
        return;
      }
      sent += m;
    }
  }
  ::shutdown(to, SD_SEND);
}

sockaddr_in loopback(unsigned short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loopback_relay TARGET_PORT\n");
    return 2;
  }
  const auto target_port = static_cast<unsigned short>(std::atoi(argv[1]));
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = loopback(0);
  int len = sizeof addr;
  if (listener == INVALID_SOCKET ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "loopback_relay: cannot listen\n");
    return 1;
  }
  std::printf("relay %u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in target = loopback(target_port);
    if (server == INVALID_SOCKET ||
        ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::closesocket(client);
      if (server != INVALID_SOCKET) ::closesocket(server);
      continue;
    }
    std::thread([client, server] {
      std::thread back(pump, server, client);
      pump(client, server);
      back.join();
      ::closesocket(client);
      ::closesocket(server);
    }).detach();
  }
}
