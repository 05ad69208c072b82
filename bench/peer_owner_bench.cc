// The cost of telling whose a loopback connection is, the two ways Linux offers: one exact
// lookup through the kernel's socket diagnostics (netlink sock_diag), and reading and parsing
// /proc/net/tcp and tcp6 whole. With 0, 1,000 and 5,000 other connections open on the machine:
// the table grows with them, the exact lookup does not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "port/peer_owner.h"

namespace {

using port::detail::Endpoint;

// A listening socket on 127.0.0.1 and `extra` + 1 connections to it (both ends kept open); the
// ends of the last one, as the server sees them (ours, the peer's).
struct Connections {
  int listener = -1;
  std::vector<int> fds;
  Endpoint ours, peer;

  explicit Connections(int extra) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4096);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    for (int i = 0; i <= extra; ++i) {
      int client = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
      int accepted = ::accept(listener, nullptr, nullptr);
      fds.push_back(client);
      fds.push_back(accepted);
      sockaddr_in c{};
      socklen_t clen = sizeof c;
      ::getsockname(client, reinterpret_cast<sockaddr*>(&c), &clen);
      std::array<std::uint8_t, 4> lo{127, 0, 0, 1};
      peer = port::detail::ipv4_endpoint(lo, ntohs(c.sin_port));
      ours = port::detail::ipv4_endpoint(lo, ntohs(addr.sin_port));
    }
  }
  ~Connections() {
    for (int fd : fds) ::close(fd);
    ::close(listener);
  }
};

void BM_SockDiag(benchmark::State& state) {
  Connections c(static_cast<int>(state.range(0)));
  bool available = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(port::detail::socket_row_by_diag(c.peer, c.ours, available));
  }
  if (!available) state.SkipWithError("sock_diag is unavailable here");
}

void BM_ProcNetTcp(benchmark::State& state) {
  Connections c(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(port::detail::socket_row_by_proc(c.peer, c.ours));
  }
}

BENCHMARK(BM_SockDiag)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcNetTcp)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
