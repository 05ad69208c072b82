#include "app/guarded_server.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "app/peer_owner.h"
#include "finance_lib/common/text.h"
#include "port/net.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The connection as the library's request processing reads and writes it. While a request's
// headers are read, every read counts against their size, their lines and their deadline, and
// fails once one is spent; the headers are kept to look at what the library drops.
class LimitedStream : public httplib::Stream {
 public:
  LimitedStream(socket_t sock, const ServerLimits& limits, std::chrono::milliseconds read_timeout,
                std::chrono::milliseconds write_timeout)
      : sock_(sock), limits_(limits), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // A new request starts: its headers are read under the limits from now on.
  void begin_request() {
    in_headers_ = true;
    deadline_ = Clock::now() + limits_.header_deadline;
    header_lines_ = 0;
    raw_headers_.clear();
  }

  // The library has the headers; the body (if any) is read with the plain timeouts.
  void end_of_headers(httplib::Request& req) {
    in_headers_ = false;
    if (detail::has_empty_origin(raw_headers_)) req.headers.emplace("Origin", "");
    raw_headers_.clear();
  }

  bool is_readable() const override {
    return port::wait_socket(sock_, port::SocketWait::readable, read_timeout_);
  }
  bool is_writable() const override {
    return port::wait_socket(sock_, port::SocketWait::writable, write_timeout_);
  }

  ssize_t read(char* ptr, size_t size) override {
    std::chrono::milliseconds wait = read_timeout_;
    if (in_headers_) {
      if (raw_headers_.size() >= limits_.max_header_bytes ||
          header_lines_ >= limits_.max_header_lines) {
        return -1;
      }
      size = std::min(size, limits_.max_header_bytes - raw_headers_.size());
      wait = std::min(
          wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()));
    }
    if (!port::wait_socket(sock_, port::SocketWait::readable, wait)) return -1;
    const ssize_t n = port::receive_some(sock_, ptr, size);
    if (n > 0 && in_headers_) {
      raw_headers_.append(ptr, static_cast<size_t>(n));
      header_lines_ += static_cast<size_t>(std::count(ptr, ptr + n, '\n'));
    }
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return port::send_some(sock_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (auto end = port::peer_end(sock_)) std::tie(ip, port) = std::tie(end->ip, end->port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (auto end = port::own_end(sock_)) std::tie(ip, port) = std::tie(end->ip, end->port);
  }

  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  const ServerLimits& limits_;
  const std::chrono::milliseconds read_timeout_;
  const std::chrono::milliseconds write_timeout_;
  bool in_headers_ = false;
  Clock::time_point deadline_{};
  std::size_t header_lines_ = 0;
  std::string raw_headers_;
};

std::chrono::milliseconds to_ms(time_t sec, time_t usec) {
  return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

}  // namespace

namespace detail {

bool has_empty_origin(std::string_view raw) {
  size_t start = raw.find('\n');  // the request line is no header
  while (start != std::string_view::npos && start + 1 < raw.size()) {
    const size_t begin = start + 1;
    const size_t end = raw.find('\n', begin);
    std::string_view line = raw.substr(begin, end == std::string_view::npos ? end : end - begin);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        common::equals_ignoring_ascii_case(line.substr(0, colon), "Origin") &&
        line.substr(colon + 1).find_first_not_of(" \t\r") == std::string_view::npos) {
      return true;
    }
    start = end;
  }
  return false;
}

}  // namespace detail

GuardedServer::GuardedServer(ServerLimits limits) : limits_(limits) {
  set_keep_alive_max_count(std::max<std::size_t>(limits_.max_requests_per_connection, 1));
  new_task_queue = [workers = limits_.workers] { return new httplib::ThreadPool(workers); };
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // Another user's connection is closed before a byte of it is read.
  if (!peer_is_owner(sock)) {
    port::close_socket(sock);
    return false;
  }
  bool ret = false;
  try {
    LimitedStream strm(sock, limits_, to_ms(read_timeout_sec_, read_timeout_usec_),
                       to_ms(write_timeout_sec_, write_timeout_usec_));
    const std::size_t most = keep_alive_max_count_;
    for (std::size_t served = 0; served < most && svr_sock_ != INVALID_SOCKET; ++served) {
      // A kept-alive connection without a new request for a while is closed.
      if (served > 0 &&
          !port::wait_socket(sock, port::SocketWait::readable, limits_.keep_alive_idle)) {
        break;
      }
      strm.begin_request();
      bool closed = false;
      ret = process_request(strm, served + 1 == most, closed,
                            [&strm](httplib::Request& req) { strm.end_of_headers(req); });
      if (!ret || closed) break;
    }
  } catch (...) {
    // Whatever escaped the library's own handling (memory running out while reading headers)
    // ends this connection only.
    ret = false;
  }
  port::close_socket(sock);
  return ret;
}

}  // namespace app
