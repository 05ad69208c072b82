#include "app/server.h"

namespace app {

LoopbackServer::LoopbackServer(Service& svc, int port)
    : server_(std::make_unique<httplib::Server>()) {
  server_->set_payload_max_length(MAX_REQUEST_BYTES);
  // A response leaves in more than one write (headers, then body); with Nagle's algorithm on,
  // the body waits for the client's delayed acknowledgement of the headers, about 40 ms on
  // every request.
  server_->set_tcp_nodelay(true);
  attach(svc, *server_);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::serve() { server_->listen_after_bind(); }

void LoopbackServer::stop() { server_->stop(); }

}  // namespace app
