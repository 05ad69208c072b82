// The HTTP server with the limits a server on a shared machine needs: it serves only its own
// user's connections, gives every request's headers a deadline and a size, closes idle
// connections soon, and has workers enough that slow clients leave room for the window.
//
// The library reads a request's headers with a timeout for each read only, and no limit on
// their number: a client sending a header line every few seconds, or megabytes of headers,
// would hold a worker for as long as it liked. So each connection is served here, on a stream
// of our own that counts what the headers cost and ends them at the deadline, by the library's
// own request processing.
//
// The accept loop is ours too: the owner check runs on it, so another user's connections are
// closed there and never take a worker; the backlog is widened; and the open connections are
// counted, so that past a cap the one that has waited longest on its client is closed to make
// room, and the window's request always finds a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "port/mutex.h"

namespace app {

struct ServerLimits {
  // From the start of a request (the connection, or the end of the previous answer once the
  // next request's first byte arrived) to the end of its headers.
  std::chrono::milliseconds header_deadline{5000};
  std::size_t max_header_bytes = 32 * 1024;  // the request line and all header lines
  std::size_t max_header_lines = 100;        // the same, counted in lines
  // How long a kept-alive connection may sit without a new request.
  std::chrono::milliseconds keep_alive_idle{2000};
  std::size_t max_requests_per_connection = 100;
  // Every connection, slow or not, holds a worker while it is served; the window needs a few.
  std::size_t workers = 128;
  // Open connections past this many close the oldest one waiting on its client (idle between
  // requests, or sending its headers or body), so a new one gets a worker soon. Below `workers`,
  // so that the connection just admitted finds one free.
  std::size_t max_connections = 112;
  // A request body arrives at `min_body_rate` bytes a second on average, after `body_grace`;
  // a slower one is cut off (a client dripping a byte a second holds a worker a few seconds).
  std::chrono::milliseconds body_grace{3000};
  std::size_t min_body_rate = 64 * 1024;
  // Connections waiting to be accepted (the system may cap it). The library listens with a
  // backlog of 5: a flood of another user's connections overflowed it, and a dropped connection
  // of the window's is retried only a second later. Not deeper: the window's connection waits
  // behind every one queued before it. Winsock keeps the first listen()'s backlog, so the
  // Windows build compiles the library with this figure (cmake/windows.cmake).
  int listen_backlog = 1024;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits = {});

  // These three stand in for the library's own: the accept loop is this class's. Serves on the
  // socket bound before (bind_to_port or bind_to_any_port) until stop(); false when nothing
  // was bound.
  bool listen_after_bind();
  bool is_running() const { return running_; }
  void stop();

  // Connections closed by the owner check since the server started.
  std::size_t refused_connections() const { return refused_; }

 private:
  // One open connection: when it was accepted, and whether it is waiting on its client.
  struct Connection {
    socket_t sock;
    std::chrono::steady_clock::time_point opened;
    std::atomic<bool> waiting{true};
  };

  bool process_and_close_socket(socket_t sock) override;
  bool serve(socket_t sock, Connection& conn);
  // Adds an accepted connection; past the cap, first shuts down the oldest one waiting on its
  // client (its worker then sees the end and closes it).
  std::shared_ptr<Connection> admit(socket_t sock);
  void forget(const Connection& conn);

  const ServerLimits limits_;
  std::atomic<bool> running_ = false;
  std::atomic<std::size_t> refused_ = 0;
  port::Mutex mu_;
  std::vector<std::shared_ptr<Connection>> open_ KORVEL_GUARDED_BY(mu_);
};

namespace detail {

// Whether raw header text (the request line and header lines, CR LF or LF ends) has an
// "Origin" header with an empty value: the library drops empty values, so that one would not
// otherwise be seen.
bool has_empty_origin(std::string_view raw_headers);

}  // namespace detail

}  // namespace app
