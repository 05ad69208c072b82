#include "desktop_app/launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

namespace desktop_app {

namespace {

namespace fs = std::filesystem;

bool try_connect(std::uint16_t port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

// SIGINT and SIGTERM end a headless run. Libraries may start threads of their own before
// main, so the signal can land on any thread: its handler only writes to a pipe, and the main
// thread waits on the other end.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
}

bool install_stop_handlers() {
  if (::pipe(stop_pipe) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void wait_for_stop_signal() {
  char byte = 0;
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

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

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::current_path();
}

DataPlace resolve_data_dir(const std::optional<std::string>& env_data_dir,
                           const fs::path& default_dir, const fs::path& app_root) {
  if (!env_data_dir) return {default_dir, true};
  if (env_data_dir->empty()) return {app_root, false};
  return {fs::path(*env_data_dir), true};
}

namespace detail {

std::uint16_t _free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool _wait_until_up(std::uint16_t port, double timeout_seconds) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(timeout_seconds));
  while (clock::now() < deadline) {
    if (try_connect(port, 500)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace detail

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
  if (headless && !install_stop_handlers()) {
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
  auto server = std::make_unique<app::LoopbackServer>(*svc, requested);
  if (!server->bound()) {
    std::cerr << "korvel: cannot listen on 127.0.0.1"
              << (requested ? ":" + std::to_string(requested) : std::string()) << "\n";
    return 1;
  }
  int port = server->port();
  std::thread server_thread([&server] { server->serve(); });
  detail::_wait_until_up(static_cast<std::uint16_t>(port));
  on_server_ready(*svc);

  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (headless) {
    std::cout << url << std::endl;
    wait_for_stop_signal();
    server->stop();
    server_thread.join();
    return 0;
  }
  bool opened = run_window(variant.app_name, url);
  if (!opened) std::cerr << "korvel: cannot open the window\n";
  // Closing the window ends the process; requests still in flight are abandoned.
  std::cout.flush();
  std::_Exit(opened ? 0 : 1);
}

}  // namespace desktop_app
