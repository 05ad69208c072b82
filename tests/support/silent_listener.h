// A loopback port that takes connections and never answers: the kernel completes each
// handshake into the backlog and nobody reads, as when a network silently drops what follows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>

namespace test_support {

class SilentListener {
 public:
  SilentListener() {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);  // counted; undone in the destructor
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length len = sizeof addr;
    if (fd_ == kNoSocket || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("silent listener could not start");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() {
#ifdef _WIN32
    ::closesocket(fd_);
    ::WSACleanup();
#else
    ::close(fd_);
#endif
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  using Length = int;
  static constexpr Socket kNoSocket = INVALID_SOCKET;
#else
  using Socket = int;
  using Length = socklen_t;
  static constexpr Socket kNoSocket = -1;
#endif
  Socket fd_ = kNoSocket;
  int port_ = 0;
};

}  // namespace test_support
