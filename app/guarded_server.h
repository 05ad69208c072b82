// The HTTP server with the limits a server on a shared machine needs: it serves only its own
// user's connections, gives every request's headers a deadline and a size, closes idle
// connections soon, and has workers enough that slow clients leave room for the window.
//
// The library reads a request's headers with a timeout for each read only, and no limit on
// their number: a client sending a header line every few seconds, or megabytes of headers,
// would hold a worker for as long as it liked. So each connection is served here, on a stream
// of our own that counts what the headers cost and ends them at the deadline, by the library's
// own request processing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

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
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ServerLimits limits_;
};

namespace detail {

// Whether raw header text (the request line and header lines, CR LF or LF ends) has an
// "Origin" header with an empty value: the library drops empty values, so that one would not
// otherwise be seen.
bool has_empty_origin(std::string_view raw_headers);

}  // namespace detail

}  // namespace app
