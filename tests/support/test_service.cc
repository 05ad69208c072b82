/*
 * Runs the real service inside the test process, on a temporary data directory and a loopback
 * port. The constructor settles the options, creates the service, attaches its routes, then binds
 * and listens on a second thread; the destructor stops that thread before the members it uses are
 * destroyed.
 */
#include "tests/support/test_service.h"

#include <fstream>
#include <stdexcept>

#include "auth/lock.h"

namespace test_support {

namespace fs = std::filesystem;

app::ServiceOptions test_options(const fs::path& data_dir) {
  app::ServiceOptions o;
  o.data_dir = data_dir;
  o.app_root = source_dir();
  // Port 9 on loopback: nothing listens, so any outbound lookup fails at once.
  o.settings.market_url = "http://127.0.0.1:9";
  o.settings.hpi_url = "http://127.0.0.1:9";
  o.settings.pin_key = "test-pin-key-not-for-production-use";
  o.settings.probe_ipv4 = "192.0.2.1";
  using namespace std::chrono;
  // A fixed day keeps date-dependent results the same on every run.
  o.today = [] { return sys_days(2025y / January / 31d); };
  return o;
}

void without_demo_data(app::ServiceOptions& options) {
  // Creates an empty marker file, so `data_dir` must exist and this must run before the service is
  // created, as from `adjust`.
  std::ofstream(options.data_dir / "onboarded.json").close();
}

TestService::TestService(const std::function<void(app::ServiceOptions&)>& adjust, StartHook hook) {
  app::ServiceOptions options = test_options(dir_.path);
  if (adjust) adjust(options);
  svc_ = app::create_service(std::move(options));
  app::attach(*svc_, server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The launcher's start-up rule, as the program runs it once its server is up.
  if (hook == StartHook::run) auth::unlock_if_no_pin(svc_->lock_state);
}

TestService::~TestService() {
  server_.stop();
  // Joined here because destroying a joinable thread ends the program.
  thread_.join();
}

httplib::Client TestService::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_connection_timeout(5);
  c.set_read_timeout(30);
  return c;
}

}  // namespace test_support
