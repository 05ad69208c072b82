#include "app/server.h"

#include <chrono>
#include <thread>

namespace app {

LoopbackServer::LoopbackServer(Service& svc, int port)
    : server_(std::make_unique<GuardedServer>()) {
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

void LoopbackServer::serve() {
  serving_ = true;
  if (!stop_requested_) server_->listen_after_bind();
  serving_ = false;
}

// The listening socket accepts connections from the moment it is bound, before the accept
// loop runs, and the library's stop() does nothing until that loop has started. A stop that
// lands in between would be lost and the server would run on: wait for the loop, or for
// serve() to see the request and not start it.
void LoopbackServer::stop() {
  stop_requested_ = true;
  while (serving_ && !server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
}

}  // namespace app
