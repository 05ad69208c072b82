#include "app/guarded_server.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>

#include "finance_lib/common/text.h"
#include "port/net.h"
#include "port/peer_owner.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The connection as the library's request processing reads and writes it. While a request's
// headers are read, every read counts against their size, their lines and their deadline, and
// fails once one is spent; the headers are kept to look at what the library drops.
class LimitedStream : public httplib::Stream {
 public:
  LimitedStream(socket_t sock, const ServerLimits& limits, std::chrono::milliseconds read_timeout,
                std::chrono::milliseconds write_timeout, std::atomic<bool>& waiting)
      : sock_(sock),
        limits_(limits),
        read_timeout_(read_timeout),
        write_timeout_(write_timeout),
        waiting_(waiting) {}

  // A new request starts: its headers are read under the limits from now on.
  void begin_request() {
    in_headers_ = true;
    deadline_ = Clock::now() + limits_.header_deadline;
    header_lines_ = 0;
    raw_headers_.clear();
  }

  // The library has the headers; the body (if any) is read with the plain timeouts, and at
  // the least rate.
  void end_of_headers(httplib::Request& req) {
    in_headers_ = false;
    if (detail::has_empty_origin(raw_headers_)) req.headers.emplace("Origin", "");
    // Every answer is whole, as the standard allows a server to choose: the library would send
    // every part of a Range, overlapping ones included (a thousand parts of a 1 MB file made a
    // 1 GB answer), and under the status 200 our handlers set (one part came back as 200 with
    // only that part). Nothing here needs a part of a file.
    req.ranges.clear();
    raw_headers_.clear();
    body_start_ = Clock::now();
    body_read_ = 0;
    chunked_ = req.has_header("Transfer-Encoding");
    body_length_ = 0;
    const std::string length = req.get_header_value("Content-Length");
    std::from_chars(length.data(), length.data() + length.size(), body_length_);
  }

  // Whether the request announced a body that was not read to its end: one refused from its
  // headers alone. The rest of it must not be taken for the next request.
  bool body_left_unread() const {
    return in_headers_ ? false : chunked_ ? body_read_ == 0 : body_read_ < body_length_;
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
    } else {
      // Each byte received buys the body 1/min_body_rate of a second beyond its grace.
      const auto earned = std::chrono::milliseconds(
          body_read_ * 1000 / std::max<std::size_t>(limits_.min_body_rate, 1));
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                body_start_ + limits_.body_grace + earned - Clock::now()));
    }
    waiting_ = true;
    const bool readable = port::wait_socket(sock_, port::SocketWait::readable, wait);
    waiting_ = false;
    if (!readable) return -1;
    const ssize_t n = port::receive_some(sock_, ptr, size);
    if (n > 0 && in_headers_) {
      raw_headers_.append(ptr, static_cast<size_t>(n));
      header_lines_ += static_cast<size_t>(std::count(ptr, ptr + n, '\n'));
    } else if (n > 0) {
      body_read_ += static_cast<size_t>(n);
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
  std::atomic<bool>& waiting_;
  bool in_headers_ = false;
  Clock::time_point deadline_{};
  std::size_t header_lines_ = 0;
  std::string raw_headers_;
  Clock::time_point body_start_{};
  std::size_t body_read_ = 0;
  std::size_t body_length_ = 0;
  bool chunked_ = false;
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
  // The Keep-Alive header tells clients how long an idle connection stays open. It must not
  // promise more than the idle close below, or a client reusing the connection in between
  // sends its request into a socket already closed (and a POST is not retried).
  const auto idle_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive_idle).count();
  set_keep_alive_timeout(std::max<time_t>(static_cast<time_t>(idle_seconds), 1));
  new_task_queue = [workers = limits_.workers] { return new httplib::ThreadPool(workers); };
}

bool GuardedServer::listen_after_bind() {
  if (svr_sock_ == INVALID_SOCKET) return false;
  port::set_listen_backlog(svr_sock_, limits_.listen_backlog);
  httplib::ThreadPool workers(limits_.workers);
  running_ = true;
  for (;;) {
    const socket_t listener = svr_sock_;
    if (listener == INVALID_SOCKET) break;
    // Wakes now and then so that a stop() is seen even if closing the socket woke nobody.
    if (!port::wait_socket(listener, port::SocketWait::readable, std::chrono::milliseconds(100))) {
      continue;
    }
    std::optional<port::Socket> sock = port::accept_connection(listener);
    if (!sock) continue;
    // Another user's connection is closed here, before a byte of it is read: it costs this
    // loop one lookup of its peer and never a worker.
    if (!port::peer_is_owner(*sock)) {
      ++refused_;
      port::abort_socket(*sock);
      continue;
    }
    port::send_without_delay(*sock);
    std::shared_ptr<Connection> conn = admit(*sock);
    workers.enqueue([this, conn] {
      serve(conn->sock, *conn);
      forget(*conn);
      port::close_socket(conn->sock);
    });
  }
  workers.shutdown();
  running_ = false;
  return true;
}

void GuardedServer::stop() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) port::close_socket(sock);
  // Connections waiting on their clients end now; a request being answered is finished first.
  port::MutexLock lock(mu_);
  for (const auto& conn : open_) {
    if (conn->waiting) port::shutdown_socket(conn->sock);
  }
}

std::shared_ptr<GuardedServer::Connection> GuardedServer::admit(socket_t sock) {
  auto conn = std::make_shared<Connection>();
  conn->sock = sock;
  conn->opened = Clock::now();
  port::MutexLock lock(mu_);
  if (open_.size() >= limits_.max_connections) {
    std::shared_ptr<Connection> oldest;
    // Idle: waiting on its client with nothing sent. A connection still queued for a worker
    // counts as waiting, but one whose request has arrived (the window's, queued behind a
    // flood) is never taken for idle.
    for (const auto& c : open_) {
      if (c->waiting && (!oldest || c->opened < oldest->opened) &&
          !port::has_unread_bytes(c->sock)) {
        oldest = c;
      }
    }
    // Shut down, not closed: its worker still owns the socket, and closes it on its way out.
    if (oldest) {
      port::shutdown_socket(oldest->sock);
      oldest->waiting = false;
    }
  }
  open_.push_back(conn);
  return conn;
}

void GuardedServer::forget(const Connection& conn) {
  port::MutexLock lock(mu_);
  std::erase_if(open_, [&conn](const auto& c) { return c.get() == &conn; });
}

// The library's accept loop calls this; ours does the same steps itself.
bool GuardedServer::process_and_close_socket(socket_t sock) {
  if (!port::peer_is_owner(sock)) {
    ++refused_;
    port::close_socket(sock);
    return false;
  }
  std::shared_ptr<Connection> conn = admit(sock);
  const bool ret = serve(sock, *conn);
  forget(*conn);
  port::close_socket(sock);
  return ret;
}

bool GuardedServer::serve(socket_t sock, Connection& conn) {
  bool ret = false;
  try {
    LimitedStream strm(sock, limits_, to_ms(read_timeout_sec_, read_timeout_usec_),
                       to_ms(write_timeout_sec_, write_timeout_usec_), conn.waiting);
    const std::size_t most = keep_alive_max_count_;
    for (std::size_t served = 0; served < most && svr_sock_ != INVALID_SOCKET; ++served) {
      // A kept-alive connection without a new request for a while is closed.
      if (served > 0) {
        conn.waiting = true;
        const bool more = port::wait_socket(sock, port::SocketWait::readable, limits_.keep_alive_idle);
        conn.waiting = false;
        if (!more) break;
      }
      strm.begin_request();
      bool closed = false;
      ret = process_request(strm, served + 1 == most, closed,
                            [&strm](httplib::Request& req) { strm.end_of_headers(req); });
      if (!ret || closed || strm.body_left_unread()) break;
    }
  } catch (...) {
    // Whatever escaped the library's own handling (memory running out while reading headers)
    // ends this connection only.
    ret = false;
  }
  return ret;
}

}  // namespace app
