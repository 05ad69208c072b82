// Test support: the real service and its HTTP server on an ephemeral loopback port.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "app/service.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Options for a service whose data lives in `data_dir`, whose front end is the repository's
// `static/`, whose outbound services point at a closed loopback port and whose today is fixed.
app::ServiceOptions test_options(const std::filesystem::path& data_dir);

// Whether a test service runs the launcher's start-up rule (unlock when no PIN is set) once
// its server is up, or stays as created: locked, with the request gate enforced.
enum class StartHook { run, skip };

// Starts the service as on a later run: the first-run marker is already there, so the store
// begins empty instead of holding the demo data.
void without_demo_data(app::ServiceOptions& options);

// The real service and HTTP server on 127.0.0.1 and a port the system chose.
class TestService {
 public:
  // `adjust` may change the options before the service initialises.
  explicit TestService(const std::function<void(app::ServiceOptions&)>& adjust = {},
                       StartHook hook = StartHook::run);
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  httplib::Client client() const;
  int port() const { return port_; }
  app::Service& service() { return *svc_; }
  const std::filesystem::path& data_dir() const { return dir_.path; }

 private:
  TempDir dir_;
  std::unique_ptr<app::Service> svc_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace test_support
