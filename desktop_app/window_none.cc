// Stand-in for builds without the GTK window: the program can only run headless.
#include "desktop_app/window.h"

namespace desktop_app {

bool window_available() { return false; }

bool run_window(const std::string&, const std::string&, const std::filesystem::path&) {
  return false;
}

}  // namespace desktop_app
