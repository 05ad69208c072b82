// Opens the window through the window module, loaded on demand.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/service.h"
#include "desktop_app/window.h"

namespace desktop_app {

namespace {

namespace fs = std::filesystem;

// Beside the program in a build tree; under lib/korvel in an installed copy.
fs::path module_path() {
  fs::path dir = app::program_dir();
  fs::path beside = dir / "korvel_window.so";
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside;
  return dir.parent_path() / "lib" / "korvel" / "korvel_window.so";
}

}  // namespace

bool window_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  std::error_code ec;
  return ((x && *x) || (w && *w)) && fs::exists(module_path(), ec);
}

bool run_window(const std::string& title, const std::string& url, const fs::path&) {
  fs::path path = module_path();
  // Never unloaded: GTK and WebKit keep threads and handlers until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::cerr << "korvel: cannot load the window: " << ::dlerror() << "\n";
    return false;
  }
  using Entry = bool (*)(const char*, const char*);
  auto entry = reinterpret_cast<Entry>(::dlsym(module, "korvel_run_window"));
  if (!entry) {
    std::cerr << "korvel: " << path.string() << " is not a Korvel window module\n";
    return false;
  }
  return entry(title.c_str(), url.c_str());
}

}  // namespace desktop_app
