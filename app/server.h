// The HTTP server that runs a service on the loopback interface.
#pragma once

#include <atomic>
#include <memory>

#include "app/guarded_server.h"
#include "app/service.h"

namespace app {

class LoopbackServer {
 public:
  // Binds 127.0.0.1 on `port` (0: a port the system picks). Binding before serving leaves no
  // gap in which another program could take the port. Serves only connections from this
  // process's own user, within the limits of GuardedServer.
  LoopbackServer(Service& svc, int port);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool bound() const { return port_ > 0; }
  int port() const { return port_; }
  // Serves until stop(); runs on the calling thread. After stop() it does not start.
  void serve();
  // Ends serve() from any thread, also when serve() is only about to start.
  void stop();

 private:
  std::unique_ptr<GuardedServer> server_;
  int port_ = 0;
  std::atomic<bool> serving_ = false;
  std::atomic<bool> stop_requested_ = false;
};

}  // namespace app
