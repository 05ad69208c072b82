#include "app/server.h"

namespace app {

LoopbackServer::LoopbackServer(Service& svc, int port)
    : server_(std::make_unique<httplib::Server>()) {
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
