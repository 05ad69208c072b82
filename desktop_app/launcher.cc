/*
 * Decides from the command line and the environment how the program runs, then brings it up in a
 * fixed order. The parsing, variant and data-directory helpers only compute values; run does the
 * work with lasting effects: it creates the service, binds the port, starts the server thread and
 * waits up to ten seconds for it to accept connections. From there the two modes part: headless
 * waits for a stop request and shuts down in order, while the window mode leaves the process
 * directly.
 */
#include "desktop_app/launcher.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/server.h"
#include "app/service.h"
#include "desktop_app/launcher_internal.h"
#include "desktop_app/startup.h"
#include "desktop_app/window.h"
#include "finance_lib/common/text.h"
#include "port/net.h"
#include "port/process.h"

namespace desktop_app {

namespace {

namespace fs = std::filesystem;

}  // namespace

const char* const USAGE =
    "Usage: korvel [--headless [--port N]] [--version] [--help]\n"
    "\n"
    "Tracks your net worth on this machine. Without options it opens the Korvel window.\n"
    "\n"
    "  --headless   serve without a window and print the address on standard output\n"
    "  --port N     the loopback port to serve on (headless only; 0 picks a free port)\n"
    "  --version    print the version and exit\n"
    "  --help       print this help and exit\n";

// The match is exact, so "Terminal" still yields the name Korvel, though run passes the text
// itself on to the service unchanged.
Variant read_variant(const std::optional<std::string>& env_variant) {
  Variant v;
  v.variant = env_variant.value_or("");
  v.app_name = v.variant == "terminal" ? "Korvel Terminal" : "Korvel";
  return v;
}

namespace detail {

fs::path _default_data_dir(const std::string& app_name, Os os, const fs::path& home,
                           const std::optional<std::string>& appdata) {
  switch (os) {
    case Os::macos:
      return home / "Library" / "Application Support" / app_name;
    case Os::windows:
      return appdata ? fs::path(*appdata) / app_name : home / app_name;
    case Os::other:
      break;
  }
  return home / ".local" / "share" / app_name;
}

}  // namespace detail

Os current_os() {
#if defined(__APPLE__)
  return Os::macos;
#elif defined(_WIN32)
  return Os::windows;
#else
  return Os::other;
#endif
}

fs::path home_dir() { return port::home_dir(); }

DataPlace resolve_data_dir(const std::optional<std::string>& env_data_dir,
                           const fs::path& default_dir, const fs::path& app_root) {
  // Unset and set-but-empty mean different things, so the optional is tested before its text; only
  // the empty one turns the lock gate off.
  if (!env_data_dir) return {default_dir, true};
  if (env_data_dir->empty()) return {app_root, false};
  return {fs::path(*env_data_dir), true};
}

namespace detail {

std::uint16_t _free_port() { return port::free_loopback_port(); }

// The deadline is checked only between tries, so a call can overrun it by about 0.6 s, one try and
// one pause; a timeout of zero gives false without trying.
bool _wait_until_up(std::uint16_t port, double timeout_seconds) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(timeout_seconds));
  while (clock::now() < deadline) {
    if (port::loopback_connects(port, 500)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace detail

// Expects `args` without the program name, since the first element is read as an option. A
// repeated --port keeps the last value.
std::optional<Options> parse_args(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
      std::string value;
      if (a == "--port") {
        if (i + 1 >= args.size()) {
          error = "--port needs a number";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = a.substr(7);
      }
      int port = -1;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // Each test refuses something different: ec an empty or overflowing value, ptr trailing text
      // as in "80x", and the range "-1" or "70000".
      if (ec != std::errc() || ptr != value.data() + value.size() || port < 0 || port > 65535) {
        error = "--port needs a number from 0 to 65535, not '" + value + "'";
        return std::nullopt;
      }
      o.port = port;
    } else {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    }
  }
  // Checked after the loop so that --port may come before --headless; it tests presence, so --port
  // 0 without --headless is refused too.
  if (o.port && !o.headless) {
    error = "--port is only for --headless";
    return std::nullopt;
  }
  return o;
}

int run(const Options& options) {
  if (options.help) {
    std::cout << USAGE;
    return 0;
  }
  if (options.version) {
    std::cout << "korvel " << KORVEL_VERSION << "\n";
    return 0;
  }
  bool headless = options.headless || !window_available();
  if (!options.headless && headless) {
    std::cerr << "korvel: no display or no window module found; running headless.\n";
  }
  if (headless && !port::install_stop_handlers()) {
    std::cerr << "korvel: cannot install signal handlers\n";
    return 1;
  }

  // Steps that happen as the program loads: variant, data directory, then the store, the
  // lock state and the service, in that order. The environment is read here and nowhere else.
  Variant variant = read_variant(app::env_value("KORVEL_APP_VARIANT"));
  app::ServiceOptions service_options;
  service_options.app_root = app::find_app_root(app::program_dir());
  const DataPlace data =
      resolve_data_dir(app::env_value("KORVEL_DATA_DIR"),
                       detail::_default_data_dir(variant.app_name, current_os(), home_dir(),
                                                 app::env_value("APPDATA")),
                       service_options.app_root);
  service_options.data_dir = data.dir;
  service_options.lock_gate = data.lock_gate;
  service_options.variant = variant.variant;
  service_options.settings = app::read_install_settings();
  std::unique_ptr<app::Service> svc;
  try {
    svc = app::create_service(std::move(service_options));
  } catch (const std::exception& e) {
    std::cerr << "korvel: cannot start: " << common::escape_for_log(e.what()) << "\n";
    return 1;
  }

  // The port is bound here, before the server thread starts, rather than probed and released:
  // nothing else can take it in between.
  int requested = options.port.value_or(0);
  // Zero lets the server choose a free port, so the address below is built from server->port(),
  // not from `requested`.
  auto server = std::make_unique<app::LoopbackServer>(*svc, requested);
  if (!server->bound()) {
    std::cerr << "korvel: cannot listen on 127.0.0.1"
              << (requested ? ":" + std::to_string(requested) : std::string()) << "\n";
    return 1;
  }
  int port = server->port();
  // The lambda holds `server` by reference, so run must not return while the thread runs: headless
  // joins it first, and the window mode exits without unwinding.
  std::thread server_thread([&server] { server->serve(); });
  detail::_wait_until_up(static_cast<std::uint16_t>(port));
  on_server_ready(*svc);

  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (headless) {
    // endl flushes, so a program reading the address through a pipe gets it before the wait
    // begins.
    std::cout << url << std::endl;
    port::wait_for_stop();
    // stop must come before join, which waits for serve to return.
    server->stop();
    server_thread.join();
    return 0;
  }
  bool opened = run_window(variant.app_name, url, data.dir);
  if (!opened) std::cerr << "korvel: cannot open the window\n";
  // Closing the window ends the process; requests still in flight are abandoned.
  std::cout.flush();
  // _Exit runs no destructors and need not flush open streams, hence the flush above. A plain
  // return would destroy the still joinable server_thread, which calls std::terminate.
  std::_Exit(opened ? 0 : 1);
}

}  // namespace desktop_app
